#!/usr/bin/env bash
# Usage: bench/qemu-card-window.sh BUILD_DIR [RUNS] [--load]
# The part's own byte-load window (150 us) on a real kernel: runs the
# qemu-card case that writes the sample in a QEMU guest RUNS times (default
# 3), QEMU and romsmith-card on one processor (romsmith-card's placement) and
# where the scheduler puts them (--processor any), and sums the share of page loads cut short and of pages still
# bad after the program's tries. With --load every processor is kept busy
# meanwhile (one shell loop per processor). A figure, never a verdict.
set -euo pipefail
build=${1:?usage: bench/qemu-card-window.sh BUILD_DIR [RUNS] [--load]}
runs=${2:-3}
load=${3:-}
test=$build/tests/qemu-card/test_qemu_card
[ -x "$test" ] || { echo "no $test: build first" >&2; exit 2; }

busy=()
stop_load() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_load EXIT
if [ "$load" = --load ]; then
  for _ in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    busy+=("$!")
  done
fi

figures=$(mktemp)
for run in $(seq "$runs"); do
  "$test" --gtest_filter='*RealisticByteLoadWindow*' | grep '^byte-load window' | tee -a "$figures"
done
# "(PLACE): L page loads, C cut short ...; pages still bad after the tries: B of 256"
export LOADED=$([ "$load" = --load ] && echo ", every processor busy" || true)
for place in anywhere "on one processor"; do
  grep -F "$place" "$figures" | awk -v place="$place" '
    { for (i = 1; i <= NF; i++) {
        if ($(i+1) == "page" && $(i+2) == "loads,") loads += $i
        if ($(i+1) == "cut" && $(i+2) == "short") cut += $i
        if ($i == "tries:") { bad += $(i+1); pages += $(i+3) }
        if ($i == "exit=0;") ok++
      }
      if ($0 ~ /the walk stopped/) stopped++
      n++ }
    END { if (n) printf "%s, %d runs%s: %d of %d page loads cut short (%.1f%%), %d of %d pages still bad (%.1f%%), %d runs ended with status 0, %d walks stopped at a page that stayed bad\n",
            place == "anywhere" ? "QEMU and the server anywhere" : "QEMU and the server on one processor",
            n, ENVIRON["LOADED"], cut, loads, loads ? 100 * cut / loads : 0, bad, pages, pages ? 100 * bad / pages : 0, ok, stopped }'
done
rm -f "$figures"
