#!/bin/bash
# Usage: completion_test.sh COMPLETION_SCRIPT PROGRAM=BINARY...
# Each program's completion offers exactly the long options its --help names
# and every short one it names; romsmith's -d and --slot complete to the
# supported cards of a sysfs (a made-up one here), in romsmith's order; a
# file option completes to files. (tests/card holds the completion's chip
# IDs against the chip table.)
set -u
script=$1
shift
# shellcheck disable=SC1090
source "$script" || { echo "FAIL: $script does not load"; exit 1; }
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# complete WORD...: COMPREPLY for the last word, with the program's function.
complete_line() {
  local function
  function=$(complete -p "$1" 2>/dev/null | sed -E 's/.*-F ([^ ]+) .*/\1/')
  [ -n "$function" ] || { echo "NO-COMPLETION"; return; }
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

for pair in "$@"; do
  program=${pair%%=*}
  binary=${pair#*=}
  PATH=$(dirname "$binary"):$PATH
  wanted=$("$binary" --help | grep -oE -- '(^|[^a-z-])--[a-z][a-z-]*' | sed -E 's/^[^-]//' | sort -u)
  offered=$(complete_line "$program" -- | grep -E '^--[a-z]')
  [ "$wanted" = "$offered" ] || fail "$program: --help names [$(echo $wanted)], completion offers [$(echo $offered)]"
  # A short option that --help or -h names anywhere as an option word: at the
  # start of a line ("  -o FILE", "    -d[D]"), in a sentence ("with -dN") or a
  # list ("(-a, -d1, -r"); "-device" is no option of ours.
  short=$({ "$binary" --help; "$binary" -h; } 2>/dev/null | grep -oE -- '(^|[ (])-[a-zA-Z&?]([^a-z]|$)' |
    sed -E 's/^[ (]//; s/^(-.).*/\1/' | sort -u)
  # Where the program's own options go: romsmith-sim's after "--", the boot
  # disk's after the image.
  case $program in
    romsmith-sim) places=("" "--") ;;
    romsmith-bootdisk) places=("" "new.rom") ;;
    *) places=("") ;;
  esac
  for place in "${places[@]}"; do
    offered=$(complete_line "$program" $place -)
    for option in $short; do
      grep -qxF -- "$option" <<<"$offered" ||
        fail "$program: its help names $option, completion of '$place -' does not offer it"
    done
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/new.rom" "$work/old.rom"
cd "$work" || exit 1

# A sysfs of ten supported cards (nine KA, then a LA on a bus before theirs),
# a companion chip and a host bridge; only the cards are offered, the LA last
# as romsmith numbers it, and -d only up to 7.
sysfs=$work/sys
function_at() {  # SLOT VENDOR DEVICE
  mkdir -p "$sysfs/bus/pci/devices/0000:$1"
  echo "0x$2" >"$sysfs/bus/pci/devices/0000:$1/vendor"
  echo "0x$3" >"$sysfs/bus/pci/devices/0000:$1/device"
}
function_at 00:00.0 8086 1237
function_at 01:00.0 7a7a 0044
function_at 01:00.1 7a7a 0041
for bus in 02 03 04 05 06 07 08 09 0a; do function_at "$bus:00.0" 7a7a 0042; done
_romsmith_sysfs_root=$sysfs
[ "$(_romsmith_cards | tr '\n' ' ')" = "02:00.0 03:00.0 04:00.0 05:00.0 06:00.0 07:00.0 08:00.0 09:00.0 0a:00.0 01:00.0 " ] ||
  fail "the cards of the sysfs in romsmith's order: [$(_romsmith_cards | tr '\n' ' ')]"
[ "$(complete_line romsmith -d '' | tr '\n' ' ')" = "0 1 2 3 4 5 6 7 " ] || fail "romsmith -d does not offer 0..7 of ten"
[ "$(complete_line romsmith --slot 0 | tr '\n' ' ')" = "01:00.0 02:00.0 03:00.0 04:00.0 05:00.0 06:00.0 07:00.0 08:00.0 09:00.0 0a:00.0 " ] ||
  fail "romsmith --slot 0 offers [$(complete_line romsmith --slot 0 | tr '\n' ' ')], not the ten cards"
rm -r "$sysfs/bus/pci/devices/0000:0"[3-9a]":00.0"
[ "$(complete_line romsmith -a -d '' | tr '\n' ' ')" = "0 1 " ] || fail "romsmith -d does not offer the two cards' 0 and 1"
[ "$(complete_line romsmith --slot 01 | tr '\n' ' ')" = "01:00.0 " ] || fail "romsmith --slot 01 does not offer 01:00.0"
_romsmith_sysfs_root=$work/none
[ -z "$(complete_line romsmith -d '')" ] || fail "romsmith -d offers numbers on a PC without a supported card"
[ "$(complete_line romsmith-sim -- -d '' | tr '\n' ' ')" = "0 1 2 3 4 5 6 7 " ] ||
  fail "romsmith-sim -d does not offer 0..7 (the virtual PC's cards are not this PC's)"
[ "$(complete_line romsmith-sim --machine x.toml -- -a n | tr '\n' ' ')" = "new.rom " ] ||
  fail "romsmith-sim ... -- -a n does not complete the image file"
[ "$(complete_line romsmith-image --fix-checksum o | tr '\n' ' ')" = "old.rom " ] ||
  fail "romsmith-image --fix-checksum o does not complete a file"
[ "$(complete_line romsmith --save ol | tr '\n' ' ')" = "old.rom " ] || fail "romsmith --save does not complete a file"
parts=$(complete_line romsmith-sim --flash-part AT29 | tr '\n' ' ')
case $parts in AT29C512*) ;; *) fail "romsmith-sim --flash-part AT29 offers [$parts], not the table's AT29 parts" ;; esac
[ "$failed" -eq 0 ] && echo "ok: the completion of $# programs"
exit "$failed"
