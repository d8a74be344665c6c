#!/usr/bin/env python3
"""The roll-out of deploy/ansible/flash.yml once on one virtual PC and once
on N, each a fresh fleet built as the fleet test builds it (tests/fleet:
ansible_connection=local, romsmith-sim with a machine file and an EPROM of
its own per host, the machines of the test's six PCs over and over). Prints
both times, the batches, and the ratio N hosts / 1 host last. A figure,
never a verdict: the hosts' work runs on this one machine."""

import argparse
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fleet"))
import fleet_test  # noqa: E402  (the fleet test's own hosts and runner)


def hosts(count):
    """count hosts named pc001...: the test's machines and selectors in turn."""
    return [("pc%03d" % (i + 1), fleet_test.FLEET[i % len(fleet_test.FLEET)][1],
             fleet_test.FLEET[i % len(fleet_test.FLEET)][2]) for i in range(count)]


def roll_out(args, count):
    work = os.path.join(args.work, "%d-hosts" % count)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    fleet = fleet_test.Fleet(args, work, hosts(count), "fleet.json")
    start = time.monotonic()
    result = fleet.playbook()
    seconds = time.monotonic() - start
    if result.status != 0:
        raise fleet_test.Failure("the roll-out on %d hosts failed: %s" % (count, result.explain()))
    written = [host for host in fleet.hosts if fleet_test.version(fleet.eprom(host)) == "1.1"]
    if len(written) != count:
        raise fleet_test.Failure("%d of %d hosts hold BIOS 1.1 after the roll-out" % (len(written), count))
    return seconds, [len(batch) for batch in result.batches()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("hosts", type=int)
    for option in ("--sim", "--mkimage", "--playbook-dir", "--image", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    for name in ("sim", "mkimage", "playbook_dir", "image", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.hosts < 1:
        parser.error("at least one host is wanted")
    try:
        one, one_batches = roll_out(args, 1)
        print("1 host: %.1f s, batches %s" % (one, one_batches), flush=True)
        many, many_batches = roll_out(args, args.hosts)
        print("%d hosts: %.1f s, batches %s" % (args.hosts, many, many_batches), flush=True)
    except fleet_test.Failure as failure:
        print("fleet-scale: %s" % failure, file=sys.stderr)
        return 1
    print("ratio %d hosts / 1 host: %.2f" % (args.hosts, many / one))
    return 0


if __name__ == "__main__":
    sys.exit(main())
