#!/usr/bin/env bash
# Usage: bench/fleet-scale.sh N [BUILD_DIR [RUNS]]
# The Ansible roll-out (deploy/ansible) on one virtual PC and on N, RUNS
# times each (default 3, the median taken),
# built as the fleet test builds them (one machine file and EPROM each,
# ansible_connection=local); prints both times, the batches, and the ratio
# N hosts / 1 host last. The hosts' work all runs on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:?usage: bench/fleet-scale.sh N [BUILD_DIR [RUNS]]}
build=${2:-build}
runs=${3:-3}
sim=$build/src/sim/romsmith-sim
mkimage=$(find "$build/tools" -name romsmith-mkimage -type f -perm -u+x 2>/dev/null | head -n 1)
[ -x "$sim" ] && [ -n "$mkimage" ] || { echo "no $sim or romsmith-mkimage in $build: build first" >&2; exit 2; }
command -v ansible-playbook >/dev/null || { echo "ansible-playbook is missing (scripts/setup-debian.sh)" >&2; exit 2; }
exec python3 bench/fleet_scale.py "$count" --sim "$sim" --mkimage "$mkimage" --playbook-dir deploy/ansible \
  --image samples/corvanta-ka-v1.1.rom --work "$build/fleet-scale" --runs "$runs"
