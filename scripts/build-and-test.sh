#!/usr/bin/env bash
# Configures, builds and runs the tests of one preset of CMakePresets.json:
# all (default, in build/), quick (the same build, every test but the QEMU
# guests and the fleet), sanitize (build-sanitize/). Runs as many jobs as
# the machine has processors; the QEMU guests take one processor each.
# Usage: scripts/build-and-test.sh [PRESET] [cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-all}
shift || true
jobs=${ROMSMITH_JOBS:-$(nproc)}  # fewer on a shared machine
cmake --preset "$preset" "$@"
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
