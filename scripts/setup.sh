#!/usr/bin/env bash
# Installs the Debian packages that building and running corvane need.
#   --demo   also the demo's SIP server (scripts/run.sh --demo passes it)
#   --test   also everything only the tests use (scripts/test.sh passes it): the headless display, the SIP
#            server, the browser, the reference agents, the load and profiling tools, the sanitizers' runtime.
set -euo pipefail
extra=none
case "${1:-}" in
  --demo) extra=demo ;;
  --test) extra=test ;;
esac

# Building and running the program.
PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl ccache lld
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev qt6-positioning-dev
  qt6-svg-dev qt6-httpserver-dev qt6-l10n-tools
  libqt6svgwidgets6 qt6-qpa-plugins qt6-image-formats-plugins
  qtkeychain-qt6-dev qcoro-qt6-dev libosip2-dev nlohmann-json3-dev libssl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-nice libnice-dev gstreamer1.0-pulseaudio
  # the call's Opus encoder and decoder talk to libopus directly
  libopus-dev
  # the microphone's capture talks to the sound server's client library directly
  libpulse-dev
  # the speech input of the AI chat
  gstreamer1.0-pocketsphinx pocketsphinx-en-us
  # the booking screens' text face and icons, the flags in the country picker
  fonts-dejavu-core fonts-lato fonts-material-design-icons-iconfont fonts-noto-color-emoji
)

# The demo's SIP server (WebSocket over TLS); the tests register with it too.
DEMO_PACKAGES=(kamailio kamailio-websocket-modules kamailio-tls-modules)

# Only the tests use these.
TEST_PACKAGES=(
  # a display, a window manager, input and screenshots for the window tests
  xvfb xauth xdotool openbox imagemagick
  # the launcher entry's check
  desktop-file-utils
  # the private session bus, keyring and sound server of scripts/with-test-services.sh
  dbus dbus-x11 gnome-keyring libsecret-tools pulseaudio pulseaudio-utils
  # spoken test audio and its checks, the media pipelines' own tools
  espeak-ng sox gstreamer1.0-tools
  # the network namespaces the call and browser tests run in
  iproute2
  # the browser interop test: Chromium, its certificate store, and npm for its packages
  chromium libnss3-tools
  # reference SIP agents (bench_call_cost; Twinkle for bench_startup), load for the timing checks, profiling
  baresip-core baresip-x11 linphone-cli twinkle stress-ng linux-perf
  # the sanitized build's runtime (scripts/test.sh --sanitize)
  libasan8 libubsan1
  # the dial-code test's reference (the app does not link it)
  libphonenumber-dev
)
# A Node.js that brings its own npm (not Debian's) must keep it: Debian's npm would clash with its files.
command -v npm >/dev/null || TEST_PACKAGES+=(npm)

wanted=("${PACKAGES[@]}")
case "$extra" in
  demo) wanted+=("${DEMO_PACKAGES[@]}") ;;
  test) wanted+=("${DEMO_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
esac
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
