#!/usr/bin/env bash
# Runs a command with the services the tests share, all private to this run: a D-Bus session bus with an
# unlocked gnome-keyring (the Secret Service) and XDG folders in a throw-away directory, so no test ever
# touches the user's own keyring, preferences or caches. Servers a single test needs (the SIP server, the
# HTTPS doubles) are started by those tests themselves.
set -euo pipefail
if [ -z "${CORVANE_TEST_SERVICES_INNER:-}" ]; then
  export CORVANE_TEST_SERVICES_INNER=1
  exec dbus-run-session -- "$0" "$@"
fi
scratch=$(mktemp -d /tmp/corvane-test.XXXXXX)
cleanup() {
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'test-only\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
keyring_pid=${GNOME_KEYRING_PID:-}
"$@"
