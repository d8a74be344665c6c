#!/usr/bin/env bash
# Fetches Debian's amd64 kernel for the QEMU integration test, once, and prints
# the path of its vmlinuz. The package is only unpacked by dpkg-deb, never
# installed, so no install hook runs; of its files only the kernel image is
# kept (the modules are not needed: the guest binds no driver). Cache: $ROMSMITH_CACHE (default
# /var/cache/romsmith).
set -euo pipefail
cache="${ROMSMITH_CACHE:-/var/cache/romsmith}"
mkdir -p "$cache"
cd "$cache"
# Guest tests run side by side and each asks for the kernel: one fetches it,
# the others wait for it.
exec 9>"$cache/.lock"
flock 9

# The versioned package that the linux-image-amd64 meta package depends on.
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
          sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n 1)
if [ -z "$package" ]; then
  # An empty package list: refresh it once and ask again.
  apt-get update -qq >&2 || true
  package=$(apt-cache depends linux-image-amd64 2>/dev/null |
            sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n 1)
fi
if [ -z "$package" ]; then
  # No package list at all: fall back on a kernel unpacked earlier.
  found=$(ls -1 "$cache"/root/boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)
  if [ -n "$found" ]; then echo "$found"; exit 0; fi
  echo "qemu-kernel: cannot find Debian's linux-image-amd64 package" >&2
  exit 1
fi

version=${package#linux-image-}
kernel="$cache/root/boot/vmlinuz-$version"
if [ ! -f "$kernel" ]; then
  rm -f "$cache"/"$package"_*.deb
  apt-get download "$package" >&2
  deb=$(ls -1 "$cache"/"$package"_*.deb | head -n 1)
  mkdir -p "$cache/root"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$cache/root" "./boot/vmlinuz-$version"
  rm -f "$deb"
fi
echo "$kernel"
