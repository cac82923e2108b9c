#!/usr/bin/env bash
# Installs every Debian package that building, running and testing corvane needs.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev qt6-positioning-dev
  qt6-svg-dev qt6-httpserver-dev qt6-l10n-tools
  libqt6svgwidgets6 qt6-qpa-plugins qt6-image-formats-plugins
  qtkeychain-qt6-dev qcoro-qt6-dev libosip2-dev nlohmann-json3-dev libssl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-nice libnice-dev gstreamer1.0-tools gstreamer1.0-pulseaudio
  xvfb xauth xdotool openbox imagemagick pulseaudio pulseaudio-utils gnome-keyring dbus dbus-x11 libsecret-tools
  espeak-ng sox fonts-dejavu-core fonts-lato fonts-material-design-icons-iconfont ccache lld iproute2
  gstreamer1.0-pocketsphinx pocketsphinx-en-us
  kamailio kamailio-websocket-modules kamailio-tls-modules
  chromium libnss3-tools
  baresip-core baresip-x11 linux-perf linphone-cli
  # flags in the country picker; the dial-code test's reference (tests only, the app does not link it)
  fonts-noto-color-emoji libphonenumber-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
