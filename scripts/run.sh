#!/usr/bin/env bash
# Sets up the machine, builds corvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh
bash scripts/setup.sh
build=${CORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target corvane corvane_app
exec "$build/bin/corvane" "$@"
