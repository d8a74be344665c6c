#!/usr/bin/env bash
# Installs what building and testing Romsmith needs on Debian, if missing.
set -euo pipefail
packages=(
  cmake g++ make ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtomlplusplus-dev
  clang libclang-rt-dev
  qemu-system-x86 qemu-utils busybox-static
  nasm gcc-multilib g++-multilib
  seabios ipxe-qemu ipxe tgt dnsmasq-base
  python3
  groff-base dpkg-dev
  cppcheck
  ansible-core ansible-lint
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
