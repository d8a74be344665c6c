#!/usr/bin/env bash
# Runs cppcheck over the program and its tools (src/, tools/) with the checks
# that find faults: warnings (undefined behaviour, bounds, leaks, wrong
# format arguments), performance and portability. Fails on any finding.
# Usage: scripts/static-analysis.sh BUILD-DIR (one that holds compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "static-analysis: no $build/compile_commands.json; configure the build first" >&2
  exit 2
fi
cppcheck --project="$build/compile_commands.json" --file-filter='src/*' --file-filter='tools/*' \
  --enable=warning,performance,portability --inline-suppr \
  --error-exitcode=1 -q --template='{file}:{line}: {severity}: {message} [{id}]'
