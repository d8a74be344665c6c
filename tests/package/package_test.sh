#!/bin/sh
# Usage: package_test.sh BUILD_DIR VERSION PROGRAM...
# Builds the Debian package of BUILD_DIR, unpacks it into a temporary root and
# checks that each PROGRAM is installed, answers its help with status 0, and
# has a manual page that renders without warnings; then that the user's
# documents are installed and that every path they name is in the package.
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
  completion=$root/share/bash-completion/completions/$program
  [ -f "$completion" ] || fail "no bash completion for $program"
  grep -q "^complete -F [_a-z]* $program\$" "$completion" || fail "the completion of $program does not complete it"
  echo "ok: $program $option, $program(1), its completion"
done

doc=$root/share/doc/romsmith
[ -f "$doc/copyright" ] || fail "no /usr/share/doc/romsmith/copyright"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "the copyright file is not in Debian's machine-readable format"
[ -f "$doc/changelog.gz" ] || fail "no /usr/share/doc/romsmith/changelog.gz"
if command -v dpkg-parsechangelog >/dev/null 2>&1; then
  gzip -dc "$doc/changelog.gz" >"$tmp/changelog"
  logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>&1) || fail "the changelog does not parse: $logged"
  [ "$logged" = "$version" ] || fail "the changelog's newest entry is $logged, the package $version"
fi
echo "ok: copyright, changelog $version"

ansible=$root/share/romsmith/ansible
# The role's task is its own action plugin (library/ holds its description).
for file in ansible.cfg flash.yml inventory.example.yml roles/romsmith/tasks/main.yml \
            roles/romsmith/action_plugins/romsmith_update.py roles/romsmith/library/romsmith_update.py \
            roles/romsmith/filter_plugins/romsmith_cards.py roles/romsmith/defaults/main.yml \
            roles/romsmith/vars/main.yml; do
  [ -f "$ansible/$file" ] || fail "$file is not installed in /usr/share/romsmith/ansible"
done
if command -v ansible-playbook >/dev/null 2>&1; then
  (cd "$ansible" && ansible-playbook --syntax-check -i inventory.example.yml flash.yml) >"$tmp/ansible.log" 2>&1 ||
    { cat "$tmp/ansible.log"; fail "the installed playbook does not pass ansible-playbook --syntax-check"; }
fi
echo "ok: the Ansible role in /usr/share/romsmith/ansible"

# The user's documents and the example machines, and every path they name:
# relative links from the document's own directory, paths of the tree
# (docs/, examples/, samples/, build/ ...) from the documentation directory,
# where they are laid out as in the tree, and absolute paths of the package.
for file in README.md docs/linux.md docs/inspector.md docs/machine-format.md docs/fleet.md docs/json.md \
            examples/machines/default.toml samples/corvanta-ka-v1.1.rom; do
  [ -f "$doc/$file" ] || fail "$file is not installed in /usr/share/doc/romsmith"
done
missing=$tmp/missing.txt
: >"$missing"
exists() {  # BASE PATH: PATH (a glob allowed) names something under BASE
  for match in "$1"/$2; do
    [ -e "$match" ] && return 0
  done
  return 1
}
for document in $(cd "$doc" && find . -name '*.md' | sort); do
  dir=$(dirname "$doc/$document")
  grep -oE '\]\([^)#]+' "$doc/$document" | sed 's/^](//' | while read -r target; do
    case $target in http://*|https://*|mailto:*) continue ;; esac
    exists "$dir" "$target" || echo "$document links to $target" >>"$missing"
  done
  grep -oE '(^|[^A-Za-z0-9_./-])(build|docs|examples|samples|scripts|src|tests|tools|packaging|bench|fuzz)/[A-Za-z0-9_./*-]*' \
      "$doc/$document" | sed -E 's/^[^a-z]//; s/[.,:]+$//' | while read -r path; do
    exists "$doc" "$path" || echo "$document names $path" >>"$missing"
  done
  grep -oE '/usr/(bin|share/doc/romsmith|share/romsmith|share/bash-completion)[A-Za-z0-9_./-]*' "$doc/$document" |
    sed -E 's/[.,:]+$//' |
    while read -r path; do
      [ -e "$tmp/root$path" ] || echo "$document names $path" >>"$missing"
    done
done
for page in "$root"/share/man/man1/*.1.gz; do
  gzip -dc "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g' |
    grep -oE '/usr/(bin|share/doc/romsmith|share/romsmith|share/bash-completion)[A-Za-z0-9_./-]*' |
    sed -E 's/[.,:]+$//' | while read -r path; do
      [ -e "$tmp/root$path" ] || echo "$(basename "$page") names $path" >>"$missing"
    done
done
[ -s "$missing" ] && { cat "$missing"; fail "the documents name paths that the package does not hold"; }
echo "ok: the documents and every path they name"
echo "ok: $(basename "$debs")"
