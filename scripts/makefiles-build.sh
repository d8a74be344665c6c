#!/usr/bin/env bash
# Builds a clean tree with the Unix Makefiles generator, what a user gets
# from cmake without the presets: every target's order must hold there as
# under Ninja (a rule that needs another target's files first is built
# only when it names that target).
# Usage: scripts/makefiles-build.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-makefiles}
rm -rf "$build"
cmake -S . -B "$build" -G "Unix Makefiles" >/dev/null
cmake --build "$build" -j "${ROMSMITH_JOBS:-$(nproc)}"
echo "Unix Makefiles build of a clean tree: done in one go"
