#!/usr/bin/env bash
# Writes the sample images in samples/ with the project's own generator,
# romsmith-mkimage. Usage: scripts/make-samples.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja > /dev/null
cmake --build "$build" --target romsmith-mkimage > /dev/null
mk="$build/tools/romsmith-mkimage"
# A newer BIOS for the built-in virtual card (a Corvanta KA, 7A7A:0042, holding 1.0).
"$mk" --version 1.1 --memory-clock 110 -o samples/corvanta-ka-v1.1.rom
# A BIOS made for another card, a Corvanta LW (7A7A:0045).
"$mk" --version 2.0 --device 0x0045 --subsystem-board 0x0100 -o samples/corvanta-lw-v2.0.rom
# A damaged copy: its checksum byte is wrong.
"$mk" --version 1.1 --memory-clock 110 --bad-checksum -o samples/corvanta-ka-bad-checksum.rom
# A length that is not a multiple of 128, so its last page is padded.
"$mk" --version 1.1 --length 30000 --memory-clock 110 -o samples/corvanta-ka-v1.1-short.rom
