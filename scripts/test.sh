#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (CTest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${CORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))
bash scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@"
