#!/usr/bin/env bash
# Sets up the machine (with the test-only tools), builds everything and runs every test (CTest). Prints the
# time of each phase. The build's settings are CMakePresets.json's "default" preset.
# --sanitize: the same in a build of its own with AddressSanitizer and UBSan ("sanitize" preset), where any
# finding outside tests/sanitizer/lsan.supp fails its test. Other arguments go to ctest.
set -euo pipefail
preset=default
if [ "${1:-}" = --sanitize ]; then
  preset=sanitize
  shift
fi
cd "$(dirname "$0")/.."
source scripts/build-env.sh
phase_start=$SECONDS
phase() { printf '== %s: %d s\n' "$1" $(( SECONDS - phase_start )); phase_start=$SECONDS; }
bash scripts/setup.sh --test
phase set-up
if [ "$preset" = sanitize ]; then
  build=${CORVANE_SANITIZE_BUILD_DIR:-build-sanitize}
else
  build=${CORVANE_BUILD_DIR:-build}
fi
cmake --preset "$preset" -S . -B "$build"
phase configure
ccache --zero-stats >/dev/null 2>&1 || true
cmake --build "$build" -j "$(nproc)"
ccache --show-stats 2>/dev/null | grep -iE 'hits|misses' || true
phase build
jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))
status=0
bash scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@" || status=$?
phase tests
exit $status
