#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (preset fuzz, in build-fuzz/) and
# runs each one for a fixed time from its seed corpus. Fails on any finding;
# prints each target's executions.
# Usage: scripts/fuzz.sh [seconds per target] (the older form with a build
# folder first, scripts/fuzz.sh build-fuzz 60, is taken too: the folder is
# the preset's).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz
if [ $# -ge 1 ] && ! [[ $1 =~ ^[0-9]+$ ]]; then shift; fi
seconds=${1:-20}
cmake --preset fuzz >/dev/null
# Only the fuzz targets (the preset's build target): the rest of the tree
# (the static romsmith, say) does not link with the sanitizer runtimes that
# the instrumented core asks for.
cmake --build --preset fuzz -j "${ROMSMITH_JOBS:-$(nproc)}"

# Longest input per target: images may exceed 64 KB to reach the size refusal.
declare -A max_len=([fuzz_command_line]=512 [fuzz_image_checks]=66000 [fuzz_personalise]=4096 [fuzz_whole_run]=4096 [fuzz_machine_file]=8192)

status=0
for target in fuzz_command_line fuzz_image_checks fuzz_personalise fuzz_whole_run fuzz_machine_file; do
  binary="$build/fuzz/$target"
  [ -x "$binary" ] || continue
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  log="$build/fuzz-$target.log"
  # The seeds stay as they are in the repository; new inputs go to the build's corpus.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     "$binary" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz-$target-" \
       "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "$target: ${runs:-?} executions in ${seconds}s, no finding"
  else
    echo "$target: FINDING (log: $log)"
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
