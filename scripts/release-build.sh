#!/usr/bin/env bash
# Builds everything as Release (GCC at -O3 sees more, and warns about more,
# than the default build) and fails on any compiler warning.
# Usage: scripts/release-build.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cmake --build "$build" -j "$(nproc)" 2>&1 | tee "$log" | grep -E 'warning:|error:' || true
if grep -q -E 'warning:' "$log"; then
  echo "the Release build warns" >&2
  exit 1
fi
echo "Release build: no warning"
