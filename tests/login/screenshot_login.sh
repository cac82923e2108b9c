#!/usr/bin/env bash
# Screenshots of the real program under Xvfb: the landing screen, the login screen after "Login", the filled
# form, a refused login's snack bar and the hub's page after a successful login, all against the central
# double of login_demo_server (loopback only). Look at the pictures afterwards.
#
#   bash tests/login/screenshot_login.sh <build dir> <output dir>
#
# Needs xvfb-run, xdotool and imagemagick (scripts/setup.sh installs them). The click positions are those of
# the 1000x700 window the host opens.
set -euo pipefail
build=$(realpath "${1:?build dir}")
out=$(realpath -m "${2:?output dir}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

if [ -z "${CORVANE_SCREENSHOT_INNER:-}" ]; then
  export CORVANE_SCREENSHOT_INNER=1
  env_file=$(mktemp)
  QT_QPA_PLATFORM=offscreen "$build/bin/login_demo_server" > "$env_file" 2> "$out/server.log" &
  server=$!
  trap 'kill $server 2>/dev/null || true; rm -f "$env_file"' EXIT
  for _ in $(seq 50); do grep -q CORVANE_CA_BUNDLE "$env_file" && break; sleep 0.2; done
  export CORVANE_SCREENSHOT_ENV="$env_file"
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$here/../../scripts/with-test-services.sh" bash "$0" "$build" "$out"
  exit $?
fi

set -a; . "$CORVANE_SCREENSHOT_ENV"; set +a
shoot() { import -window root "$out/$1.png"; }
start_app() {
  "$build/bin/corvane" >> "$out/app.log" 2>&1 &
  app=$!
  wid=$(xdotool search --sync --onlyvisible --name corvane | head -1)
  sleep 3
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

# Landing, then "Login" (the landing screen's button, centred in its bottom panel).
start_app
shoot landing
click 500 643
sleep 1.5
shoot login
# A refused login (the double answers 501 to the password "wrong").
click 500 259; xdotool type --delay 30 carol
click 500 331; xdotool type --delay 30 wrong
click 500 451
sleep 1.5
shoot login_refused
kill "$app"; wait "$app" 2>/dev/null || true

# A successful login reaches the hub's page.
start_app
click 500 643
sleep 1.5
click 500 259; xdotool type --delay 30 carol
click 500 331; xdotool type --delay 30 secret
shoot login_filled
click 500 451
sleep 3
shoot hub
kill "$app"; wait "$app" 2>/dev/null || true
echo "screenshots in $out"
