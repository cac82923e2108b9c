#!/usr/bin/env bash
# Sets up the machine, builds corvane and starts it.
#   --demo   also starts, on loopback, the demo's servers (central service, PBX node, SIP server and two
#            extensions that answer) and points the program at them; they stop with the program or on Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
demo=0
if [ "${1:-}" = --demo ]; then
	demo=1
	shift
fi
source scripts/build-env.sh
if [ "$demo" = 1 ]; then
	bash scripts/setup.sh --demo
else
	bash scripts/setup.sh
fi
build=${CORVANE_BUILD_DIR:-build}
# The settings of CMakePresets.json's "default" preset (the build folder may be another).
cmake --preset default -S . -B "$build"
if [ "$demo" = 1 ]; then
	cmake --build "$build" -j "$(nproc)" --target corvane corvane_app corvane_demo
	exec "$build/bin/corvane_demo" "$build/bin/corvane" "$@"
fi
cmake --build "$build" -j "$(nproc)" --target corvane corvane_app
# The launcher entry and icon for this user (a failure there does not keep the program from starting).
bash scripts/install-desktop-entry.sh "$build/bin/corvane" >/dev/null || echo "run.sh: no launcher entry installed" >&2
exec "$build/bin/corvane" "$@"
