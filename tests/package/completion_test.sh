#!/bin/bash
# Usage: completion_test.sh COMPLETION_SCRIPT PROGRAM=BINARY...
# Each program's completion offers exactly the long options its --help names,
# a -d value completes to the device numbers, and a file option to files.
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
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/new.rom" "$work/old.rom"
cd "$work" || exit 1
[ "$(complete_line romsmith -d '' | tr '\n' ' ')" = "0 1 2 3 4 5 6 7 " ] || fail "romsmith -d does not offer 0..7"
[ "$(complete_line romsmith-sim --machine x.toml -- -a n | tr '\n' ' ')" = "new.rom " ] ||
  fail "romsmith-sim ... -- -a n does not complete the image file"
[ "$(complete_line romsmith-image --fix-checksum o | tr '\n' ' ')" = "old.rom " ] ||
  fail "romsmith-image --fix-checksum o does not complete a file"
[ "$(complete_line romsmith --save ol | tr '\n' ' ')" = "old.rom " ] || fail "romsmith --save does not complete a file"
parts=$(complete_line romsmith-sim --flash-part AT29 | tr '\n' ' ')
case $parts in AT29C512*) ;; *) fail "romsmith-sim --flash-part AT29 offers [$parts], not the table's AT29 parts" ;; esac
[ "$failed" -eq 0 ] && echo "ok: the completion of $# programs"
exit "$failed"
