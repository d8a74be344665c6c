#!/bin/sh
# Usage: package_test.sh BUILD_DIR VERSION PROGRAM...
# Builds the Debian package of BUILD_DIR, unpacks it into a temporary root and
# checks that each PROGRAM is installed, answers its help with status 0, and
# has a manual page that renders without warnings.
set -u
build=$1
version=$2
shift 2

for tool in cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/romsmith-package-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out") >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack could not build the package"; }
debs=$(ls "$tmp"/out/*.deb 2>/dev/null)
[ "$(echo "$debs" | wc -w)" -eq 1 ] || fail "expected one .deb in $tmp/out, found: $debs"

[ "$(dpkg-deb --field "$debs" Package)" = romsmith ] || fail "the package is not named romsmith"
[ "$(dpkg-deb --field "$debs" Version)" = "$version" ] || fail "the package version is not $version"
dpkg-deb -x "$debs" "$tmp/root" || fail "dpkg-deb could not unpack the package"
root=$tmp/root/usr

for program in "$@"; do
  binary=$root/bin/$program
  [ -x "$binary" ] || fail "$program is not installed in /usr/bin"
  case $program in
    romsmith) option=-h; expected="Romsmith [options] <filename>" ;;
    *) option=--help; expected=$program ;;
  esac
  "$binary" "$option" >"$tmp/out.txt" 2>&1
  status=$?
  [ "$status" -eq 0 ] || { cat "$tmp/out.txt"; fail "$program $option exited with $status"; }
  grep -qF -- "$expected" "$tmp/out.txt" || { cat "$tmp/out.txt"; fail "$program $option does not show '$expected'"; }

  page=$root/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "no manual page $program(1)"
  if command -v groff >/dev/null 2>&1; then
    warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$program(1) renders with warnings: $warnings"
  fi
  echo "ok: $program $option, $program(1)"
done
[ -f "$root/share/doc/romsmith/README.md" ] || fail "README.md is not installed"
echo "ok: $(basename "$debs")"
