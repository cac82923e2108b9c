#!/usr/bin/env bash
# Runs a command with the services the tests share, all private to this run: a D-Bus session bus with an
# unlocked gnome-keyring (the Secret Service), a sound server with a null sink, and XDG folders in a throw-away
# directory, so no test ever touches the user's own keyring, sound, preferences or caches. Servers a single test needs (the SIP server, the
# HTTPS doubles) are started by those tests themselves.
set -euo pipefail
if [ -z "${CORVANE_TEST_SERVICES_INNER:-}" ]; then
  export CORVANE_TEST_SERVICES_INNER=1
  exec dbus-run-session -- "$0" "$@"
fi
scratch=$(mktemp -d /tmp/corvane-test.XXXXXX)
cleanup() {
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null || true
  [ -n "${pulse_pid:-}" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'test-only\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
keyring_pid=${GNOME_KEYRING_PID:-}
# One sound server for the whole run, with a null sink, that never exits when idle: without it each sound client
# spawns its own, which quits after 20 idle seconds, and a test that connects just then is refused in the middle
# of playing (seen with parallel tests on a loaded machine).
# The default microphone is a null source, which like a sound card's input starts its fragments when a client
# opens it (first buffer some 25 ms later). The null sink's monitor would be a poor one: while no client asks
# for low latency the sink renders in blocks of up to 2 s, so a capture opened on it waits up to 2 s for its
# first buffer, which no real microphone does.
if command -v pulseaudio >/dev/null; then
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --log-target=stderr --log-level=error \
    --load=module-native-protocol-unix --load=module-null-sink --load=module-always-sink \
    --load="module-null-source source_name=microphone" >"$scratch/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$pulse_pid" 2>/dev/null || { echo "the sound server did not start:" >&2; cat "$scratch/pulse.log" >&2; break; }
    sleep 0.1
  done
fi
"$@"
