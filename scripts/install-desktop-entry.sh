#!/usr/bin/env bash
# Installs, for the user, the launcher entry and the icon of a corvane program, so that the desktop's
# launcher and task bar show it by its name and icon:
#   $XDG_DATA_HOME/applications/corvane.desktop      (XDG_DATA_HOME defaults to ~/.local/share)
#   $XDG_DATA_HOME/icons/hicolor/scalable/apps/corvane.svg
# Usage: install-desktop-entry.sh PROGRAM   (the program the entry starts)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
	echo "usage: $0 PROGRAM (an executable file)" >&2
	exit 2
fi
program=$(realpath -- "$1")
data=${XDG_DATA_HOME:-$HOME/.local/share}

# The program's path as one argument of Exec: quoted, with the characters the entry format reserves
# escaped (\ " ` $ inside the quotes, then every \ once more for the string value; % doubled).
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
# A path with a line break cannot be written as one line of the entry.
case "$program" in *$'\n'*) echo "$0: the program's path holds a line break" >&2; exit 2 ;; esac

install -D -m 644 assets/desktop/corvane.svg "$data/icons/hicolor/scalable/apps/corvane.svg"
mkdir -p "$data/applications"
entry="$data/applications/corvane.desktop"
tmp=$(mktemp "$entry.XXXXXX")
trap 'rm -f "$tmp"' EXIT
cat >"$tmp" <<ENTRY
[Desktop Entry]
Type=Application
Version=1.4
Name=Corvane
GenericName=Softphone
Comment=Calls, messages and extensions of your PBX
Exec="$quoted"
Icon=corvane
Terminal=false
Categories=Network;Telephony;
Keywords=phone;SIP;PBX;call;
StartupNotify=true
StartupWMClass=corvane
ENTRY
chmod 644 "$tmp"
mv -f "$tmp" "$entry"
trap - EXIT
# Launchers that keep caches pick up the new entry and icon at once (where the tools are installed).
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
echo "$entry"
