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
bash scripts/setup.sh
build=${CORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$demo" = 1 ]; then
	cmake --build "$build" -j "$(nproc)" --target corvane corvane_app corvane_demo
	exec "$build/bin/corvane_demo" "$build/bin/corvane" "$@"
fi
cmake --build "$build" -j "$(nproc)" --target corvane corvane_app
exec "$build/bin/corvane" "$@"
