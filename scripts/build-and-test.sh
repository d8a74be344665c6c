#!/usr/bin/env bash
# Configures, builds and runs the tests of one preset of CMakePresets.json:
# all (default, in build/), quick (the same build, every test but the QEMU
# guests and the fleet), sanitize (build-sanitize/). Runs as many jobs as
# the machine has processors; the QEMU guests take one processor each.
# With ROMSMITH_FLEET_REPEAT=N the fleet's tests run N times in a row (each
# until it fails) beside the other tests, which load the machine meanwhile:
# CI's check that they hold up under load and on the clock of any second.
# Usage: scripts/build-and-test.sh [PRESET] [cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-all}
shift || true
jobs=${ROMSMITH_JOBS:-$(nproc)}  # fewer on a shared machine
repeat=${ROMSMITH_FLEET_REPEAT:-1}
cmake --preset "$preset" "$@"
cmake --build --preset "$preset" -j "$jobs"
if [ "$repeat" -le 1 ] || [ "$preset" = quick ]; then
  ctest --preset "$preset" -j "$jobs"
  exit
fi
ctest --preset "$preset" -L '^fleet$' -j 2 --repeat "until-fail:$repeat" &
fleet=$!
status=0
ctest --preset "$preset" -LE '^fleet$' -j "$jobs" || status=$?
wait "$fleet" || status=$?
exit "$status"
