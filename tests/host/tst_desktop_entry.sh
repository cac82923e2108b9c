#!/usr/bin/env bash
# The launcher entry and icon the run command installs: into the XDG data folder given, a valid entry
# (desktop-file-validate, where it is installed) whose Exec starts the program even from a path with a
# space, a quote and a dollar sign, and the icon the entry names. Bad input is refused and writes nothing.
set -euo pipefail
source=${1:?usage: $0 SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

bin="$work/my \"apps\" \$HOME"
mkdir -p "$bin"
printf '#!/bin/sh\nexit 0\n' >"$bin/corvane"
chmod +x "$bin/corvane"

XDG_DATA_HOME="$work/data" bash "$source/scripts/install-desktop-entry.sh" "$bin/corvane" >/dev/null
entry="$work/data/applications/corvane.desktop"
[ -f "$entry" ] || fail "no entry at $entry"
[ -f "$work/data/icons/hicolor/scalable/apps/corvane.svg" ] || fail "no icon"
grep -qx 'Name=Corvane' "$entry" || fail "no Name"
grep -qx 'Icon=corvane' "$entry" || fail "no Icon"
grep -qx 'StartupWMClass=corvane' "$entry" || fail "no StartupWMClass"
if command -v desktop-file-validate >/dev/null; then
	desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
else
	echo "SKIP: desktop-file-validate is not installed; the entry's keys were checked by hand"
fi
# Exec read back as a launcher reads it: string escapes first, then the quoted argument.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
decoded=$(/usr/bin/python3 - "$exec_line" <<'PY'
import sys
value = sys.argv[1]
# string-level escapes
out, i = "", 0
while i < len(value):
    if value[i] == "\\" and i + 1 < len(value):
        out += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1]); i += 2
    else:
        out += value[i]; i += 1
assert out.startswith('"') and out.endswith('"'), out
arg, i = "", 1
while i < len(out) - 1:
    if out[i] == "\\":
        arg += out[i + 1]; i += 2
    else:
        arg += out[i]; i += 1
print(arg.replace("%%", "%"), end="")
PY
)
[ "$decoded" = "$bin/corvane" ] || fail "Exec names '$decoded', not '$bin/corvane'"

# Run again: the entry is replaced, not duplicated, and no temporary file is left.
XDG_DATA_HOME="$work/data" bash "$source/scripts/install-desktop-entry.sh" "$bin/corvane" >/dev/null
[ "$(ls "$work/data/applications" | grep -c corvane)" = 1 ] || fail "left files: $(ls "$work/data/applications")"

# A program that is not there: a clear error, nothing written.
if XDG_DATA_HOME="$work/other" bash "$source/scripts/install-desktop-entry.sh" "$work/missing" 2>"$work/err"; then
	fail "a missing program was accepted"
fi
grep -q usage "$work/err" || fail "no message for a missing program"
[ ! -e "$work/other" ] || fail "a refused install wrote files"
echo PASS
