#!/usr/bin/env bash
# Builds romsmith-sim and flashes the version 1.1 sample BIOS into the card of
# the built-in virtual PC, showing the whole run. Extra arguments go to
# romsmith (for example -v3 or -a).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target romsmith-sim -j "$(nproc)" > /dev/null
set +e
build/src/sim/romsmith-sim --save-eprom build/demo-eprom.bin -- "$@" samples/corvanta-ka-v1.1.rom
status=$?
set -e
echo "(exit status $status; the card's EPROM is now in build/demo-eprom.bin)"
