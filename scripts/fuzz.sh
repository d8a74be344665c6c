#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (preset fuzz, in build-fuzz/) and
# runs each one for a fixed time from its seed corpus. Fails on any finding;
# prints each target's executions. FUZZ_PARALLEL=1 runs the targets side by
# side, one process each.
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
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
cmake --build --preset fuzz -j "${ROMSMITH_JOBS:-$jobs}"

# Longest input per target: images may exceed 64 KB to reach the size refusal.
declare -A max_len=([fuzz_command_line]=512 [fuzz_image_checks]=66000 [fuzz_personalise]=4096 [fuzz_whole_run]=4096
  [fuzz_machine_file]=8192 [fuzz_proxy_message]=4096 [fuzz_image_report]=66000
  [fuzz_disk_reader]=4096)
targets="fuzz_command_line fuzz_image_checks fuzz_personalise fuzz_whole_run fuzz_machine_file fuzz_proxy_message
  fuzz_image_report fuzz_disk_reader"

# Runs one target; its log holds libFuzzer's final statistics.
run_target() {
  local target=$1 binary="$build/fuzz/$1" corpus="$build/fuzz-corpus/$1" log="$build/fuzz-$1.log"
  mkdir -p "$corpus"
  # The seeds stay as they are in the repository; new inputs go to the build's corpus.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$binary" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-$target-" \
      "$corpus" "fuzz/corpus/$target" >"$log" 2>&1
}

report() {
  local target=$1 status=$2 log="$build/fuzz-$1.log"
  if [ "$status" -eq 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "$target: ${runs:-?} executions in ${seconds}s, no finding"
  else
    echo "$target: FINDING (log: $log)"
    tail -n 60 "$log"
  fi
}

status=0
declare -A pids
for target in $targets; do
  [ -x "$build/fuzz/$target" ] || continue
  if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
    run_target "$target" & pids[$target]=$!
  else
    result=0
    run_target "$target" || result=$?
    report "$target" "$result"
    [ "$result" -eq 0 ] || status=1
  fi
done
for target in "${!pids[@]}"; do
  result=0
  wait "${pids[$target]}" || result=$?
  report "$target" "$result"
  [ "$result" -eq 0 ] || status=1
done
exit $status
