#!/usr/bin/env python3
"""The roll-out of deploy/ansible/flash.yml once on one virtual PC and once
on N, each a fresh fleet built as the fleet test builds it (tests/fleet:
ansible_connection=local, romsmith-sim with a machine file and an EPROM of
its own per host, the machines of the test's six PCs over and over). Prints
both times, the batches, and the ratio N hosts / 1 host last. Each size is
rolled out --runs times (default 3) on a fleet of its own and its median
time taken: one host takes about a second, so one run alone moves with the
machine's other work by a few tenths. A figure, never a verdict: the hosts'
work runs on this one machine."""

import argparse
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fleet"))
import fleet_test  # noqa: E402  (the fleet test's own hosts and runner)


def hosts(count):
    """count hosts named pc001...: the test's machines and selectors in turn."""
    return [("pc%03d" % (i + 1), fleet_test.FLEET[i % len(fleet_test.FLEET)][1],
             fleet_test.FLEET[i % len(fleet_test.FLEET)][2]) for i in range(count)]


def roll_out(args, count, run):
    work = os.path.join(args.work, "%d-hosts-%d" % (count, run))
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
    shutil.rmtree(work, ignore_errors=True)
    return seconds, [len(batch) for batch in result.batches()]


def measured(args, count):
    """The median time of args.runs roll-outs on count hosts, every time and the batches."""
    runs = [roll_out(args, count, run) for run in range(args.runs)]
    times = [seconds for seconds, _ in runs]
    line = "%d host%s: %.1f s (median of %s), batches %s" % (
        count, "" if count == 1 else "s", statistics.median(times), ", ".join("%.1f" % t for t in times), runs[0][1])
    print(line, flush=True)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("hosts", type=int)
    parser.add_argument("--runs", type=int, default=3)
    for option in ("--sim", "--mkimage", "--playbook-dir", "--image", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    for name in ("sim", "mkimage", "playbook_dir", "image", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.hosts < 1:
        parser.error("at least one host is wanted")
    if args.runs < 1:
        parser.error("at least one run is wanted")
    try:
        one = measured(args, 1)
        many = measured(args, args.hosts)
    except fleet_test.Failure as failure:
        print("fleet-scale: %s" % failure, file=sys.stderr)
        return 1
    print("ratio %d hosts / 1 host: %.2f" % (args.hosts, many / one))
    return 0


if __name__ == "__main__":
    sys.exit(main())
