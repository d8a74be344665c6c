#!/usr/bin/env python3
"""The roll-out of deploy/ansible/flash.yml on a fleet of six virtual PCs.

Each host is ansible_connection=local; its PC is romsmith-sim with a machine
file and an EPROM file of its own (--eprom and --save-eprom name the same
file, so the card keeps its contents from one run to the next). The rehearsal
runs on a second machine file per host: the same PC without its flash part's
faults, as a twin made from configuration space and EPROM contents would be.

Runs, in order, on one fleet: the syntax check; --check on the fresh cards;
a first roll-out; a second one; a roll-out of a newer image where the second
host's flash part fails. Then a check-mode run on two more PCs whose card
selectors match two cards and none.
"""

import argparse
import base64
import hashlib
import importlib.util
import json
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = 128
EPROM_SIZE = 65536

def device(slot, device_id, command, bars, vendor=0x7A7A, class_code=0x030000, rom=0, kind=None):
    """One [[device]] table of a machine file."""
    lines = ["", "[[device]]", 'slot = "%s"' % slot]
    if kind:
        lines.append('kind = "%s"' % kind)
    lines += ["vendor = %#x" % vendor, "device_id = %#x" % device_id, "class_code = %#x" % class_code,
              "command = %#x" % command, "bars = [%s]" % ", ".join("%#x" % bar for bar in bars)]
    if rom:
        lines.append("rom = %#x" % rom)
    return "\n".join(lines) + "\n"


BRIDGE = device("00:00.0", 0x1237, 0x0006, [0] * 5, vendor=0x8086, class_code=0x060000, kind="plain")
COMPANION = device("01:00.1", 0x0041, 0x0002, [0xF4A20000, 0, 0, 0, 0], class_code=0x068000)
NETWORK = device("03:00.0", 0x100E, 0x0007, [0xF6000000, 0, 0, 0, 0], vendor=0x8086, class_code=0x020000, kind="plain")


def ka(slot="01:00.0", board=0x0001, clock=100, base=0xF4000000, flash=""):
    """A Corvanta KA whose EPROM holds a version 1.0 BIOS of its own board;
    flash: a [device.flash] table of its part."""
    aperture = 0xE0000008 + ((base >> 24) - 0xF4) * 0x2000000
    card = device(slot, 0x0042, 0x0003, [base, aperture, aperture + 0x1000000, base + 0x20000, base + 0x40000],
                  rom=base + 0x80000)
    return card + "\n[device.eprom_image]\nversion_major = 1\nversion_minor = 0\n" \
        "subsystem_board = %#x\nmemory_clock = %d\n" % (board, clock) + flash


# What fails the second host's flash part in the last roll-out: page 0, which
# every new version changes, reads back with bit 0 wrong.
FAILING_FLASH = """
[device.flash]
bad_readback_page = 0
bad_readback_mask = 0x01
"""


def machine(*parts, last_bus=1):
    return "[bios]\nlast_bus = %d\n" % last_bus + "".join(parts)


# The card to update is each PC's first supported card, the one romsmith-sim's
# --eprom fills and --save-eprom keeps.
def card_with_companion(flash=""):
    """A Corvanta KA with its companion chip, and a network card."""
    return machine(ka(board=0x0010, flash=flash), COMPANION, NETWORK, last_bus=3)


# The fleet, in roll-out order: a machine file and the card selector of each host.
FLEET = [
    ("pc01", machine(BRIDGE, ka()), {"romsmith_card_vendor": "0x7a7a", "romsmith_card_device": "0x0042"}),
    ("pc02", card_with_companion(), {"romsmith_card_device": "0x0042"}),
    ("pc03", machine(ka(slot="02:00.0", clock=83, base=0xF5000000), last_bus=2), {}),
    ("pc04", machine(BRIDGE, ka(board=0x0100)), {"romsmith_card_slot": "0000:01:00.0"}),
    ("pc05", machine(ka(clock=90)), {"romsmith_card_vendor": 0x7A7A, "romsmith_card_device": 0x42}),
    ("pc06", machine(ka(slot="01:01.0", base=0xF8000000)), {"romsmith_card_slot": "01:01.0"}),
]
FAILING_HOST = "pc02"
FAILING_PC = card_with_companion(flash=FAILING_FLASH)

# Two more PCs whose selectors fail: two cards of a kind and no selector, and
# a device ID that no card has.
SELECTOR_HOSTS = [
    ("pc07", machine(ka(), ka(slot="02:00.0", base=0xF5000000), last_bus=2), {}),
    ("pc08", machine(ka()), {"romsmith_card_device": "0x0099"}),
]


# The role's one task on each host; its result names what the rehearsal
# found ("rehearsal") and what the write did ("write", only when it wrote).
UPDATE_TASK = "Update the card's BIOS (or, in check mode, rehearse it)"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def files_below(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, name), folder) for name in names]
    return sorted(found)


def ansible_environment(playbook_dir, ansible_temp, **settings):
    """The environment of an ansible-playbook run: the playbook's own
    configuration, Ansible's home in the test's folder for Ansible's own
    files (not the user's ~/.ansible, which other runs share), none of the
    user's ANSIBLE_ settings, and the settings given."""
    env = {name: value for name, value in os.environ.items() if not name.startswith("ANSIBLE_")}
    env.update(ANSIBLE_CONFIG=os.path.join(playbook_dir, "ansible.cfg"), ANSIBLE_HOME=os.path.join(ansible_temp, "home"))
    env.update(settings)
    return env


class Fleet:
    PLAYBOOK = "flash.yml"

    def __init__(self, args, work, hosts, inventory_name):
        self.args = args
        self.work = work
        self.hosts = [name for name, _, _ in hosts]
        self.inventory = os.path.join(work, inventory_name)
        self.backups = os.path.join(work, "controller", "backups")
        self.rehearsals = os.path.join(work, "controller", "rehearsals")
        self.ansible_temp = os.path.join(work, "ansible-tmp")
        self.playbook_dir = args.playbook_dir
        members = {}
        for name, machine_text, selector in hosts:
            folder = self.host_dir(name)
            os.makedirs(folder)
            self.write(os.path.join(folder, "pc.toml"), machine_text)
            self.write(os.path.join(folder, "twin.toml"), machine_text)
            # The card's EPROM as its machine file makes it at power-on.
            run([args.sim, "--machine", os.path.join(folder, "pc.toml"), "--save-eprom", self.eprom_path(name),
                 "--", "-h"])
            # A host's own variables (its card selector, say) come last;
            # options of the write go after the stand-in PC's.
            selector = dict(selector)
            write_options = selector.pop("write_host_options", [])
            members[name] = dict({
                "romsmith_host_options": ["--machine", os.path.join(folder, "pc.toml"),
                                          "--eprom", self.eprom_path(name), "--save-eprom", self.eprom_path(name)]
                + write_options,
                "romsmith_twin_machine": os.path.join(folder, "twin.toml"),
                "romsmith_remote_dir": os.path.join(folder, "remote"),
                "romsmith_remote_backup_dir": os.path.join(folder, "host-backups"),
            }, **selector)
        inventory = {"romsmith": {"hosts": members, "vars": {
            "ansible_connection": "local",
            "ansible_python_interpreter": "{{ ansible_playbook_python }}",
            "romsmith_program": args.sim,
            "romsmith_sim_program": args.sim,
            "romsmith_image": args.image,
            "romsmith_backup_dir": self.backups,
            "romsmith_rehearsal_dir": self.rehearsals,
        }}}
        self.write(self.inventory, json.dumps(inventory, indent=2))

    @staticmethod
    def write(path, text):
        with open(path, "w") as f:
            f.write(text)

    def host_dir(self, name):
        return os.path.join(self.work, "hosts", name)

    def eprom_path(self, name):
        return os.path.join(self.host_dir(name), "eprom.bin")

    def eprom(self, name):
        with open(self.eprom_path(name), "rb") as f:
            return f.read()

    def state(self):
        """What a run may store: each EPROM, the controller's backups, the
        BIOS each host keeps, romsmith's own backups on each host."""
        return {
            "eproms": {name: digest(self.eprom_path(name)) for name in self.hosts},
            "backups": files_below(self.backups),
            "host_files": {name: {folder: files_below(os.path.join(self.host_dir(name), folder))
                                  for folder in ("remote/saved", "host-backups")} for name in self.hosts},
        }

    def playbook(self, *options, extra_vars=None, inside=()):
        """Runs the playbook (flash.yml) with the JSON callback (after the
        words of inside, a command that runs it); returns its status, its
        plays and both outputs."""
        command = list(inside) + ["ansible-playbook", "-i", self.inventory,
                                  os.path.join(self.playbook_dir, self.PLAYBOOK)]
        command += list(options)
        if extra_vars:
            command += ["-e", json.dumps(extra_vars)]
        record = os.path.join(self.work, "run.json")
        if os.path.exists(record):
            os.remove(record)
        env = ansible_environment(self.playbook_dir, self.ansible_temp,
                                  ANSIBLE_CALLBACK_PLUGINS=os.path.join(HERE, "callback_plugins"),
                                  ANSIBLE_CALLBACKS_ENABLED="fleet_record", FLEET_RECORD=record, ANSIBLE_NOCOLOR="1",
                                  ANSIBLE_LOCAL_TEMP=self.ansible_temp, ANSIBLE_REMOTE_TEMP=self.ansible_temp)
        done = subprocess.run(command, env=env, capture_output=True, text=True)
        try:
            with open(record) as f:
                result = json.load(f)
        except (OSError, ValueError):
            raise Failure("ansible-playbook left no record (status %d):\n%s\n%s" %
                          (done.returncode, done.stdout, done.stderr))
        warnings = [line for line in (done.stdout + done.stderr).splitlines() if "WARNING" in line]
        check(not warnings, "ansible-playbook warned:\n" + "\n".join(warnings))
        return Run(done.returncode, result, done.stdout + done.stderr)


class Run:
    def __init__(self, status, result, output):
        self.status = status
        self.plays = result["plays"]
        self.stats = result["stats"]
        self.output = output

    def batches(self):
        """The hosts of each batch of the flash play, batch after batch (the
        hosts of one batch run side by side, so each batch's are sorted)."""
        batches = []
        for play in self.plays:
            if play["play"]["name"].startswith("Update"):
                hosts = []
                for task in play["tasks"]:
                    hosts += [host for host in task["hosts"] if host not in hosts]
                batches.append(sorted(hosts))
        return batches

    def results(self, task_name):
        """host -> result of every task of that name, over all batches."""
        found = {}
        for play in self.plays:
            for task in play["tasks"]:
                if task["task"]["name"] == task_name:
                    found.update(task["hosts"])
        return found

    def results_of_every_batch(self, task_name):
        """Every result of the tasks of that name, batch after batch."""
        return [result for play in self.plays for task in play["tasks"] if task["task"]["name"] == task_name
                for result in task["hosts"].values()]

    def table(self):
        """The closing table, printed once: after the batch that stopped the
        roll-out or after the last one (the other batches skip the task)."""
        printed = [result for result in self.results_of_every_batch("One line per host") if not result.get("skipped")]
        check(len(printed) == 1, "the roll-out printed %d tables" % len(printed))
        return printed[0]["msg"]

    def row(self, host):
        rows = [line.split() for line in self.table()[2:] if line.split()[:1] == [host]]
        check(len(rows) == 1, "the table has %d lines for %s:\n%s" % (len(rows), host, "\n".join(self.table())))
        return rows[0]

    def explain(self):
        return "status %d\n%s" % (self.status, self.output[-6000:])


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(command), done.returncode, done.stderr))
    return done.stdout


def changed_pages(before, after):
    return [offset for offset in range(0, EPROM_SIZE, PAGE) if before[offset:offset + PAGE] != after[offset:offset + PAGE]]


def expand_ranges(text):
    """The pages of "0x0000-0x00ff, 0x7f80-0x7fff"."""
    pages = []
    for first, last in re.findall(r"0x([0-9a-f]{4})-0x([0-9a-f]{4})", text):
        pages += range(int(first, 16), int(last, 16) + 1, PAGE)
    return pages


def version(eprom):
    return "%d.%d" % (eprom[7], eprom[8])


def test_syntax(args):
    env = ansible_environment(args.playbook_dir, os.path.join(args.work, "ansible-tmp"))
    done = subprocess.run(["ansible-playbook", "--syntax-check", "-i",
                           os.path.join(args.playbook_dir, "inventory.example.yml"),
                           os.path.join(args.playbook_dir, "flash.yml")], env=env, capture_output=True, text=True)
    output = done.stdout + done.stderr
    check(done.returncode == 0 and "WARNING" not in output, "the syntax check is not clean:\n" + output)


def test_check_mode(fleet):
    """--check on the fresh cards: nothing stored, every host reported with
    the pages the write would change."""
    before = fleet.state()
    result = fleet.playbook("--check")
    check(result.status == 0, "--check failed: " + result.explain())
    check(fleet.state() == before, "--check stored something: %s -> %s" % (before, fleet.state()))
    check(result.batches() == [fleet.hosts[:1], fleet.hosts[1:2], fleet.hosts[2:]],
          "--check ran the batches %s" % result.batches())
    reports = result.results(UPDATE_TASK)
    would_write = {}
    for host in fleet.hosts:
        check(reports.get(host, {}).get("changed"), "--check does not report a change on %s" % host)
        check("write" not in reports[host], "--check wrote on %s: %s" % (host, reports[host].get("write")))
        message = reports[host].get("rehearsal", "")
        match = re.search(r"BIOS 1\.0 -> 1\.1; (\d+) pages of 128 bytes would be written \((.*)\)", message)
        check(match, "--check on %s says: %s" % (host, message))
        would_write[host] = expand_ranges(match.group(2))
        check(len(would_write[host]) == int(match.group(1)), "--check on %s counts the pages wrong: %s" % (host, message))
        check(" ".join(result.row(host)).endswith("1.0 1.1 would write %s pages -" % match.group(1)),
              "the table's line for %s: %s" % (host, result.row(host)))
    return would_write


def test_first_rollout(fleet, would_write):
    """Every host written, in the batches 1, 10 % and the rest, each with its
    BIOS saved on the controller first, and exactly the pages --check named."""
    before = {host: fleet.eprom(host) for host in fleet.hosts}
    result = fleet.playbook()
    check(result.status == 0, "the first roll-out failed: " + result.explain())
    check(result.batches() == [fleet.hosts[:1], fleet.hosts[1:2], fleet.hosts[2:]],
          "the roll-out ran the batches %s" % result.batches())
    outcomes = result.results(UPDATE_TASK)
    for host in fleet.hosts:
        check(outcomes.get(host, {}).get("changed") and "write" in outcomes[host],
              "%s was not written: %s" % (host, outcomes.get(host)))
        after = fleet.eprom(host)
        check(version(after) == "1.1", "%s holds BIOS %s after the roll-out" % (host, version(after)))
        changed = changed_pages(before[host], after)
        check(changed == would_write[host], "%s: --check named the pages %s, the write changed %s" %
              (host, [hex(page) for page in would_write[host]], [hex(page) for page in changed]))
        backups = [name for name in files_below(os.path.join(fleet.backups, host)) if name.endswith(".rom")]
        check(len(backups) == 1, "%s has the backups %s" % (host, backups))
        with open(os.path.join(fleet.backups, host, backups[0]), "rb") as f:
            check(f.read() == before[host], "the backup of %s is not its EPROM before the write" % host)
        check(re.fullmatch(r"\d\d-\d\d\.\d_7a7a-0042_\d{8}T\d{6}Z\.rom", backups[0]), "backup name " + backups[0])
        report = os.path.join(fleet.backups, host, backups[0][:-4] + ".report.json")
        with open(report) as f:
            check(json.load(f)["outcome"] == "written", "the report of %s does not say written" % host)
        row = result.row(host)
        check(row[-3:-1] == ["1.1", "written"] and row[-1] == "%s/%s" % (host, backups[0]),
              "the table's line for %s: %s" % (host, row))
        check_written_pages(outcomes[host]["write"], changed, host)
    return result


def check_written_pages(message, changed, host):
    """The write's message names the pages the write changed."""
    match = re.search(r"(\d+) pages written \((.*?)\); old BIOS in", message)
    check(match and int(match.group(1)) == len(changed) and expand_ranges(match.group(2)) == changed,
          "%s: the write changed %s and says: %s" % (host, [hex(page) for page in changed], message))


def test_second_rollout(fleet):
    """Nothing differs any more: every host ok, nothing stored."""
    before = fleet.state()
    result = fleet.playbook()
    check(result.status == 0, "the second roll-out failed: " + result.explain())
    check(fleet.state() == before, "the second roll-out stored something")
    wrote = [host for host, outcome in result.results(UPDATE_TASK).items() if "write" in outcome]
    check(not wrote, "the second roll-out wrote on %s" % wrote)
    for host in fleet.hosts:
        check(result.row(host)[-3:] == ["1.1", "unchanged", "-"], "the table's line for %s: %s" % (host, result.row(host)))
    not_ok = {host: stats for host, stats in result.stats.items()
              if stats["changed"] or stats["failures"] or stats["unreachable"]}
    check(not not_ok, "hosts not ok in the recap: %s" % not_ok)


def test_older_image(fleet, args):
    """An image older than the card's BIOS is not written, in check mode or
    not, and the table says so; romsmith_allow_older=true (the word, as -e
    gives it) writes it."""
    host = fleet.hosts[2]
    image = os.path.join(fleet.work, "corvanta-ka-v1.0.rom")
    run([args.mkimage, "--version", "1.0", "-o", image])
    before = fleet.state()
    for options in (["--check"], []):
        result = fleet.playbook("--limit", host, *options, extra_vars={"romsmith_image": image})
        check(result.status == 0, "the older image %s ended: %s" % (options, result.explain()))
        check(fleet.state() == before, "the older image %s stored something" % options)
        check(result.row(host)[-7:] == ["1.1", "1.0", "older", "image:", "not", "written", "-"],
              "the table's line for %s: %s" % (host, result.row(host)))
        notes = [line for line in result.table() if line.startswith(host + ": ")]
        check(notes == ["%s: 02:00.0 7a7a:0042 Corvanta KA: the image's BIOS 1.0 is older than the card's 1.1; "
                        "nothing was written (romsmith_allow_older: true writes it)" % host], result.table())
        check(not result.stats[host]["failures"], "Ansible's recap: %s" % result.stats.get(host))
    result = fleet.playbook("--limit", host, "-e", "romsmith_allow_older=true", extra_vars={"romsmith_image": image})
    check(result.status == 0, "the allowed older image failed: " + result.explain())
    check(result.row(host)[-3:-1] == ["1.0", "written"], "the table's line for %s: %s" % (host, result.row(host)))
    check(version(fleet.eprom(host)) == "1.0", "%s holds BIOS %s" % (host, version(fleet.eprom(host))))


def test_failing_host(fleet, args):
    """A newer image where the second host's flash part fails: the canary is
    written, the second batch fails, the third is never touched."""
    image = os.path.join(fleet.work, "corvanta-ka-v1.2.rom")
    run([args.mkimage, "--version", "1.2", "--memory-clock", "110", "-o", image])
    fleet.write(os.path.join(fleet.host_dir(FAILING_HOST), "pc.toml"), FAILING_PC)
    before = fleet.state()
    result = fleet.playbook(extra_vars={"romsmith_image": image})
    check(result.status != 0, "a roll-out with a failing host ended with status 0")
    check(result.batches() == [fleet.hosts[:1], fleet.hosts[1:2]], "the batches were %s" % result.batches())
    canary, failing, untouched = fleet.hosts[0], fleet.hosts[1], fleet.hosts[2:]
    check(version(fleet.eprom(canary)) == "1.2", "the canary holds %s" % version(fleet.eprom(canary)))
    check(result.row(canary)[-3:-1] == ["1.2", "written"], "the canary's line: %s" % result.row(canary))
    check(result.row(failing)[-2] == "failed", "the failing host's line: %s" % result.row(failing))
    notes = [line for line in result.table() if line.startswith(failing + ": ")]
    check(len(notes) == 1 and "not read back correctly at 0x0000" in notes[0], "the table says: %s" % result.table())
    after = fleet.state()
    for host in untouched:
        check(after["eproms"][host] == before["eproms"][host], "%s was written after the failure" % host)
        check(after["host_files"][host] == before["host_files"][host], "%s stored files after the failure" % host)
        check(result.row(host)[1:] == ["-", "-", "-", "not", "reached", "-"], "%s's line: %s" % (host, result.row(host)))
    new_backups = sorted(set(after["backups"]) - set(before["backups"]))
    check([name.split("/")[0] for name in new_backups if name.endswith(".rom")] == [canary, failing],
          "new backups: %s" % new_backups)
    check(result.stats[failing]["failures"] == 1, "Ansible's recap: %s" % result.stats.get(failing))
    print("\n".join(result.table()))
    return os.path.join(fleet.backups, [name for name in new_backups if name.startswith(failing + "/")
                                        and name.endswith(".rom")][0])


def test_second_failure(fleet, args, backup):
    """The failing host written again: it fails again, the BIOS saved before
    this write (of the EPROM the first failure left) is kept as -broken, and
    the recovery text and the table name the sound backup, the one before
    the first failure, never the broken copy."""
    image = os.path.join(fleet.work, "corvanta-ka-v1.2.rom")
    before = set(fleet.state()["backups"])
    result = fleet.playbook("--limit", FAILING_HOST, extra_vars={"romsmith_image": image})
    check(result.status != 0, "the second write of the failing host ended with status 0")
    new = sorted(name for name in set(fleet.state()["backups"]) - before if name.endswith(".rom"))
    check(len(new) == 1 and new[0].endswith("-broken.rom"), "the backup of the broken EPROM: %s" % new)
    notes = [line for line in result.table() if line.startswith(FAILING_HOST + ": ")]
    check(len(notes) == 1 and "or write back the sound backup %s (docs/fleet.md" % backup in notes[0],
          "the recovery text names the sound backup %s: %s" % (backup, notes))
    check("The card does NOT hold the new BIOS" in notes[0], "the table's last word: %s" % notes)
    sound = os.path.relpath(backup, fleet.backups)
    check(result.row(FAILING_HOST)[-1] == sound, "the table names %s: %s" % (sound, result.row(FAILING_HOST)))
    print("\n".join(result.table()))


def test_recovery(fleet, backup):
    """The failed host's fetched backup written back as it is (-r), as
    docs/fleet.md tells: the card holds again exactly what it held before."""
    fleet.write(os.path.join(fleet.host_dir(FAILING_HOST), "pc.toml"), card_with_companion())
    check(fleet.eprom(FAILING_HOST) != open(backup, "rb").read(), "the failed write left the EPROM as it was")
    result = fleet.playbook("--limit", FAILING_HOST,
                            extra_vars={"romsmith_image": backup, "romsmith_program_options": ["-r"],
                                        "romsmith_allow_older": True})
    check(result.status == 0, "the restore failed: " + result.explain())
    check(result.row(FAILING_HOST)[-2] == "written", "the restore's line: %s" % result.row(FAILING_HOST))
    with open(backup, "rb") as f:
        check(fleet.eprom(FAILING_HOST) == f.read(), "after the restore the EPROM is not its backup")


def test_deep_change(fleet):
    """An EPROM that differs only at 0x1200 written back with -r: the first
    page written is far from the first page, where romsmith keeps its own
    backup (--backup-dir) and says so between its page marks. The rehearsal
    and the write name that page, and nothing else changes."""
    host = fleet.hosts[2]
    before = fleet.eprom(host)
    changed = bytearray(before)
    # Two bytes of one page moved in opposite ways: the image's sum stays.
    changed[0x1200], changed[0x1201] = (changed[0x1200] + 1) % 256, (changed[0x1201] - 1) % 256
    image = os.path.join(fleet.work, "deep-change.rom")
    with open(image, "wb") as f:
        f.write(changed)
    extra = {"romsmith_image": image, "romsmith_program_options": ["-r"]}
    result = fleet.playbook("--check", "--limit", host, extra_vars=extra)
    check(result.status == 0, "--check of the deep change failed: " + result.explain())
    message = result.results(UPDATE_TASK)[host].get("rehearsal", "")
    check("1 pages of 128 bytes would be written (0x1200-0x127f)" in message, "--check on %s says: %s" % (host, message))
    result = fleet.playbook("--limit", host, extra_vars=extra)
    check(result.status == 0, "the deep change failed: " + result.explain())
    check(fleet.eprom(host) == bytes(changed), "%s does not hold the deep change" % host)
    check_written_pages(result.results(UPDATE_TASK)[host].get("write", ""), [0x1200], host)


def test_selectors(args, work):
    fleet = Fleet(args, work, SELECTOR_HOSTS, "selectors.json")
    before = fleet.state()
    result = fleet.playbook("--check", extra_vars={"romsmith_serial": [2]})
    check(result.status != 0, "failed selectors ended with status 0")
    check(fleet.state() == before, "a failed selector stored something")
    notes = "\n".join(result.table())
    check("pc07: 2 cards on pc07 match any supported card (the host has: -d0 01:00.0 7a7a:0042 Corvanta KA; "
          "-d1 02:00.0 7a7a:0042 Corvanta KA); set romsmith_card_slot to choose one" in notes, notes)
    check("pc08: no card on pc08 matches device 0x0099 (the host has: -d0 01:00.0 7a7a:0042 Corvanta KA)" in notes,
          notes)


# A folder name that a command line would split, run or expand unless every
# argument made from it is quoted.
HOSTILE_FOLDER = "it's \"a\" $(touch PWNED) `touch PWNED` ;touch PWNED; dir"

# Programs standing in for romsmith on a host, each failing one way: a list
# of another form, and a save that fails. Every other run is romsmith-sim's.
FAULTY_PROGRAMS = {
    # romsmith --twin, as the Linux host makes it: the PC's machine file.
    "pc15": """*" --twin "*) while [ "$1" != --twin ]; do shift; done; mkdir -p "$2" &&
  exec cp -- TWIN "$2/machine.toml";;""",
    "pc12": """*" --list "*) echo '{"schema_version": 3, "cards": []}'; exit 0;;""",
    "pc13": """*" --save "*) echo "romsmith: no space left on the device" >&2; exit 1;;""",
}


def faulty_program(folder, sim, case):
    path = os.path.join(folder, "romsmith")
    Fleet.write(path, '#!/bin/sh\ncase " $* " in\n%s\nesac\nexec %s "$@"\n' % (case, shlex.quote(sim)))
    os.chmod(path, 0o755)
    return path


def test_faults(args, work):
    """Folders whose names a shell would act on, a list of another
    schema_version, a save that fails, a twin machine that holds the card
    where the saved EPROM cannot go, and a host whose twin comes from
    romsmith --twin, side by side in one batch: each failure named, the twin
    brought to the controller and rehearsed on, nothing run that the names
    spell, nothing stored, and the scratch folder gone from every host; then
    the write itself through those folders."""
    outside = work
    work = os.path.join(outside, HOSTILE_FOLDER)
    os.makedirs(work)
    programs = {}
    for name, case in FAULTY_PROGRAMS.items():
        os.makedirs(os.path.join(work, "programs", name))
        twin = os.path.join(work, "hosts", name, "twin.toml")
        programs[name] = {"romsmith_program": faulty_program(os.path.join(work, "programs", name), args.sim,
                                                             case.replace("TWIN", shlex.quote(twin)))}
    programs["pc15"]["romsmith_twin_machine"] = ""
    # pc16's card is written as a part it is not: the rehearsal must be too.
    programs["pc16"] = {"write_host_options": ["--flash-part", "SST39SF010A"]}
    fleet = Fleet(args, work, [(name, machine(ka()), programs.get(name, {})) for name in ("pc11", "pc12", "pc13")]
                  + [("pc14", machine(ka(slot="02:00.0", base=0xF5000000), last_bus=2), {}),
                     ("pc15", card_with_companion(), programs["pc15"]),
                     ("pc16", machine(ka()), programs["pc16"])], "faults.json")
    # pc14's twin holds another card first, where --eprom would put its EPROM.
    Fleet.write(os.path.join(fleet.host_dir("pc14"), "twin.toml"),
                machine(ka(), ka(slot="02:00.0", base=0xF5000000), last_bus=2))
    fleet.ansible_temp = os.path.join(outside, "ansible-tmp")  # Ansible's own, which it does not quote
    # A copy of the playbook's folder, where the hosts' commands start: a
    # command that the names spell lands there, not in the sources.
    fleet.playbook_dir = os.path.join(outside, "playbook")
    shutil.copytree(args.playbook_dir, fleet.playbook_dir,
                    ignore=shutil.ignore_patterns("backups", "rehearsals", "__pycache__"))
    image = os.path.join(work, "corvanta ka $(touch PWNED) 'v1.1'.rom")
    shutil.copyfile(args.image, image)

    def check_clean():
        hit = [root for root, _, names in os.walk(args.work) if "PWNED" in names]
        check(not hit, "a folder name was run as a command: PWNED in %s" % hit)
        left = [host for host in fleet.hosts if os.path.exists(os.path.join(fleet.host_dir(host), "remote", "scratch"))]
        check(not left, "the scratch folder is left on %s" % left)

    before = fleet.state()
    result = fleet.playbook("--check", extra_vars={"romsmith_serial": [6], "romsmith_image": image})
    check(result.status != 0, "a batch with four failing hosts ended with status 0")
    check(fleet.state() == before, "--check with failing hosts stored something")
    check_clean()
    notes = "\n".join(result.table())
    for host in ("pc11", "pc15"):
        check(re.search(r"would write \d+ pages", " ".join(result.row(host))), "%s's line: %s" % (host, result.row(host)))
    with open(os.path.join(fleet.rehearsals, "pc15", "twin", "machine.toml")) as f:
        check(f.read() == card_with_companion(), "the twin rehearsed on is not pc15's machine")
    check("pc12: romsmith --list --json on pc12 has schema_version 3; this role reads 2 (update the role with "
          "romsmith)" in notes, notes)
    check("pc13: the BIOS of 01:00.0 7a7a:0042 Corvanta KA on pc13 could not be saved (status 1): romsmith: no space "
          "left on the device" in notes, notes)
    check("pc14: the rehearsal machine of pc14 has 1 cards 02:00.0 7a7a:0042 Corvanta KA, at -d1 where the saved "
          "EPROM given with --eprom cannot go (it fills the first card); one, and with romsmith_twin_machine the "
          "first card, is wanted" in notes, notes)
    check(re.search(r"pc16: the rehearsal on the twin of pc16 ended '\w+' \(status [12]\), so nothing was written "
                    r"to the card: .*--flash-part|pc16: the rehearsal on the twin of pc16 ended 'failed' \(status 1\), "
                    r"so nothing was written to the card", notes), notes)
    check(all(result.stats[host]["failures"] == 1 for host in ("pc12", "pc13", "pc14", "pc16")),
          "Ansible's recap: %s" % result.stats)

    result = fleet.playbook("--limit", "pc11", extra_vars={"romsmith_image": image})
    check(result.status == 0, "the roll-out through those folders failed: " + result.explain())
    check(version(fleet.eprom("pc11")) == "1.1", "pc11 holds BIOS %s" % version(fleet.eprom("pc11")))
    after = fleet.state()
    check(len([name for name in after["backups"] if name.endswith(".rom")]) == 1 and
          len(after["host_files"]["pc11"]["remote/saved"]) == 1, "the backups: %s" % after)
    check_clean()


def role_functions(args):
    """The role's own functions (roles/romsmith/filter_plugins), which need no Ansible."""
    path = os.path.join(args.playbook_dir, "roles", "romsmith", "filter_plugins", "romsmith_cards.py")
    spec = importlib.util.spec_from_file_location("romsmith_cards", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_full_host_disk(args, work):
    """The host's saved/ on a disk of 40 KB (a tmpfs mounted in a user
    namespace of its own): the 64 KB copy of the saved BIOS fails there. The
    host fails before the write, the message names that step, the card is
    not written and saved/ holds nothing."""
    if subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode != 0:
        print("skip: a full disk on the host: no user namespace can be made here to mount a small disk in")
        return
    fleet = Fleet(args, work, [("pc21", machine(ka()), {})], "full-disk.json")
    saved = os.path.join(fleet.host_dir("pc21"), "remote", "saved")
    os.makedirs(saved)
    before = fleet.eprom("pc21")
    mount_and_list = ('mount -t tmpfs -o size=40k,mode=0700 romsmith-full-disk "$0" || exit 97; "$@"; status=$?; '
                      'ls -A "$0" > "$0.listing"; exit $status')
    result = fleet.playbook(inside=["unshare", "-rm", "sh", "-c", mount_and_list, saved])
    check(result.status not in (0, 97), "a roll-out onto a full host disk ended with status %d" % result.status)
    with open(saved + ".listing") as f:
        left = f.read().split()
    check(not left, "the full disk holds %s" % left)
    check(fleet.eprom("pc21") == before, "the card was written though its saved BIOS could not be kept")
    notes = "\n".join(result.table())
    check(re.search(r"pc21: the BIOS saved from pc21 could not be kept on the host in \S+/saved \(status 1\): "
                    r".*No space left on device.*; nothing was written", notes) and "romsmith ended" not in notes, notes)


def role_task(args):
    """The role's task (roles/romsmith/action_plugins), whose controller
    share needs Ansible's classes but no playbook."""
    path = os.path.join(args.playbook_dir, "roles", "romsmith", "action_plugins", "romsmith_update.py")
    spec = importlib.util.spec_from_file_location("romsmith_update", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Wrapped:
    """os.NAME replaced by a function that sees each call first, for as long
    as the with-block lasts."""

    def __init__(self, name, before):
        self.name, self.before, self.real = name, before, getattr(os, name)

    def __enter__(self):
        def wrapper(*arguments, **keywords):
            self.before(self.real, *arguments)
            return self.real(*arguments, **keywords)
        setattr(os, self.name, wrapper)
        return self

    def __exit__(self, *exception):
        setattr(os, self.name, self.real)


def test_controller_folders(args, work):
    """Another host of the batch makes a folder between the look and the
    mkdir: it is taken as made."""
    task = role_task(args)
    folder = os.path.join(work, "controller", "backups", "pc01")

    def other_host_first(real, path, *mode):
        if not os.path.isdir(path):
            real(path, 0o700)

    with Wrapped("mkdir", other_host_first):
        task.make_private_dirs(folder)
    check(os.path.isdir(folder), "no folder %s" % folder)


def test_controller_writes(args, work):
    """Each file the role writes on the controller is synced before it is
    renamed or linked in, and its folder after."""
    task = role_task(args)
    folder = os.path.join(work, "controller")
    os.makedirs(folder)
    cases = [
        ("write_private", lambda: task.write_private(os.path.join(folder, "saved.rom"), b"saved")),
        ("write_private_new", lambda: task.write_private_new(folder, lambda n: "backup-%d.rom" % n, b"backup")),
    ]
    for what, write in cases:
        events = []

        def synced(real, fd):
            info = os.fstat(fd)
            events.append(("sync", "folder" if stat.S_ISDIR(info.st_mode) else "file", info.st_ino))

        def put_in(real, source, target, *rest):
            events.append(("in", os.stat(source).st_ino))

        with Wrapped("fsync", synced), Wrapped("replace", put_in), Wrapped("link", put_in):
            path = write()
        path = path or os.path.join(folder, "saved.rom")
        inode, folder_inode = os.stat(path).st_ino, os.stat(folder).st_ino
        wanted = [("sync", "file", inode), ("in", inode), ("sync", "folder", folder_inode)]
        check(events == wanted, "%s: the syncs and the rename came as %s, not %s" % (what, events, wanted))
    left = [name for name in os.listdir(folder) if name.endswith(".part")]
    check(not left, "files left beside: %s" % left)


def test_backup_names(args, work):
    """Backups of one card kept within one second (a failed write and the
    write back of its backup, on a clock that says the same second) each
    keep their own name, as romsmith's own backups do, with their reports;
    one whose BIOS fails romsmith's checks is named -broken, and the sound
    backup stays the one before the failed write."""
    task = role_task(args)
    rehearsal = os.path.join(work, "rehearsals", "pc02")
    os.makedirs(rehearsal)
    settings = {"romsmith_backup_dir": os.path.join(work, "backups"),
                "romsmith_backup_folder": os.path.join(work, "backups", "pc02"),
                "romsmith_rehearsal_folder": rehearsal}
    card = {"slot": "01:00.0", "vendor_id": "0x7a7a", "device_id": "0x0042"}
    with open(args.image, "rb") as f:
        sound = f.read().ljust(65536, b"\xff")
    kept, named = [], []
    for contents in (sound, b"after it", b"after it"):
        update = task.Update(None, settings, "pc02", False)
        update.facts.update({"romsmith_card": card, "romsmith_stamp": "20270103T073205Z"})
        with open(os.path.join(rehearsal, "saved.rom"), "wb") as f:
            f.write(contents)
        update.keep_backup()
        with open(update.facts["romsmith_backup"], "rb") as f:
            kept.append((os.path.basename(update.facts["romsmith_backup"]),
                         os.path.basename(update.facts["romsmith_report_path"]), f.read() == contents))
        named.append(os.path.basename(update.facts["romsmith_sound_backup"]))
        check("write back the sound backup " + update.facts["romsmith_sound_backup"] in update.write_back_text(),
              "the recovery text names the sound backup: %s" % update.write_back_text())
    base = "01-00.0_7a7a-0042_20270103T073205Z"
    wanted = [(base + ".rom", base + ".report.json", True),
              (base + "-broken.rom", base + "-broken.report.json", True),
              (base + "-1-broken.rom", base + "-1-broken.report.json", True)]
    check(kept == wanted, "the backups kept: %s" % kept)
    check(named == [base + ".rom"] * 3, "the sound backup after each: %s" % named)


def test_rehearsal_options(args):
    """The rehearsal takes the host options the write takes, but for those
    that name the host's files or the stand-in PC's."""
    cards = role_functions(args)
    cases = [
        (["--flash-part", "SST39SF010A"], ["--flash-part", "SST39SF010A"]),
        (["--machine", "pc.toml", "--eprom", "e.bin", "--save-eprom", "e.bin", "--flash-part", "AT29C512"],
         ["--flash-part", "AT29C512"]),
        (["--eprom=e.bin", "--no-backup", "--trace", "t.txt", "--backup-dir=/b"], ["--no-backup"]),
        ([], []),
    ]
    for options, wanted in cases:
        got = cards.rehearsal_host_options(options)
        check(got == wanted, "the rehearsal of %s takes %s" % (options, got))


def test_bios_words(args):
    """The table's words for a card's BIOS are romsmith's own (a BIOS that
    fails the checks as --list writes it), and only a valid BIOS has a
    version an image can be older than."""
    cards = role_functions(args)
    valid = {"state": "valid", "version": "1.10"}
    for bios, text in ((valid, "1.10"), ({"state": "invalid"}, "fails the checks"), ({"state": "blank"}, "blank"),
                       (None, "-")):
        check(cards.bios_version_text(bios) == text, "%s is written %r" % (bios, cards.bios_version_text(bios)))
    cases = [("1.9", valid, True), ("1.10", valid, False), ("2.0", valid, False), ("0.0", {"state": "invalid"}, False),
             ("0.0", {"state": "blank"}, False), (None, valid, False)]
    for image, bios, older in cases:
        check(cards.older_image(image, bios) == older, "image %s over %s: older %s" % (image, bios, not older))


def test_files_sent_back(args):
    """A file a host command prints back (a line "<sha256> <path>", a line of
    base64) is taken only whole: a changed byte, a cut line or a digest of
    other bytes is refused."""
    cards = role_functions(args)
    data = bytes(range(256)) * 3
    good = base64.b64encode(data).decode()
    line = "%s /var/lib/romsmith/fleet/scratch/saved.rom" % hashlib.sha256(data).hexdigest()
    flipped = ("B" if good[10] != "B" else "C").join((good[:10], good[11:]))
    cases = [
        ("whole", "noise\n%s\n%s\n" % (line, good), "saved.rom", data),
        ("a changed byte", "%s\n%s\n" % (line, flipped), "saved.rom", None),
        ("a cut line", "%s\n%s\n" % (line, good[:-8]), "saved.rom", None),
        ("the digest of other bytes", "%s %s\n%s\n" % (hashlib.sha256(b"x").hexdigest(), "saved.rom", good),
         "saved.rom", None),
        ("another file's name", "%s\n%s\n" % (line, good), "report.json", None),
        ("no file at all", "romsmith: the EPROM could not be read\n", "saved.rom", None),
    ]
    for what, output, name, wanted in cases:
        got = cards.received(output, name)
        check(got == wanted, "%s: the file was %s" % (what, "refused" if got is None else "taken (%d bytes)" % len(got)))


def main():
    parser = argparse.ArgumentParser()
    for option in ("--sim", "--mkimage", "--playbook-dir", "--image", "--work"):
        parser.add_argument(option, required=True)
    # The syntax check and the card selectors' PCs (a fleet of their own) need
    # nothing of the roll-outs: ctest runs them as a part beside those.
    parser.add_argument("--part", choices=("rollout", "selectors"), default=None)
    args = parser.parse_args()
    for name in ("sim", "mkimage", "playbook_dir", "image", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if shutil.which("ansible-playbook") is None:
        print("SKIP: ansible-playbook is not installed (scripts/setup-debian.sh installs ansible-core)")
        return 77
    if importlib.util.find_spec("ansible") is None and "FLEET_TEST_INTERPRETER" not in os.environ:
        # The role's task is read with Ansible's classes: run where they are,
        # under the interpreter of ansible-playbook.
        with open(shutil.which("ansible-playbook")) as f:
            interpreter = shlex.split(f.readline()[2:])
        if interpreter and os.path.realpath(shutil.which(interpreter[0]) or "") != os.path.realpath(sys.executable):
            os.environ["FLEET_TEST_INTERPRETER"] = interpreter[-1]  # once: the same again would loop
            os.execv(shutil.which(interpreter[0]), interpreter + [os.path.abspath(__file__)] + sys.argv[1:])
        print("FAIL: ansible-playbook's Python modules cannot be found from %s" % sys.executable)
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    steps = [
        ("six virtual PCs", lambda: state.update(fleet=Fleet(args, args.work, FLEET, "fleet.json"))),
        ("syntax check", lambda: test_syntax(args)),
        ("--check", lambda: state.update(pages=test_check_mode(state["fleet"]))),
        ("first roll-out", lambda: test_first_rollout(state["fleet"], state["pages"])),
        ("second roll-out", lambda: test_second_rollout(state["fleet"])),
        ("an older image", lambda: test_older_image(state["fleet"], args)),
        ("failing host", lambda: state.update(backup=test_failing_host(state["fleet"], args))),
        ("a second failure", lambda: test_second_failure(state["fleet"], args, state["backup"])),
        ("recovery from the backup", lambda: test_recovery(state["fleet"], state["backup"])),
        ("a change deep in the EPROM", lambda: test_deep_change(state["fleet"])),
        ("files sent back", lambda: test_files_sent_back(args)),
        ("the table's BIOS words", lambda: test_bios_words(args)),
        ("controller folders made side by side", lambda: test_controller_folders(args, os.path.join(args.work, "folders"))),
        ("controller files synced", lambda: test_controller_writes(args, os.path.join(args.work, "writes"))),
        ("backup names within one second", lambda: test_backup_names(args, os.path.join(args.work, "names"))),
        ("the rehearsal's host options", lambda: test_rehearsal_options(args)),
        ("a full disk on the host", lambda: test_full_host_disk(args, os.path.join(args.work, "full-disk"))),
        ("card selectors", lambda: test_selectors(args, os.path.join(args.work, "selectors"))),
        ("faults and quoting", lambda: test_faults(args, os.path.join(args.work, "faults"))),
    ]
    if args.part:
        side = ("syntax check", "files sent back", "the table's BIOS words", "controller folders made side by side", "controller files synced",
                "backup names within one second", "the rehearsal's host options", "a full disk on the host",
                "card selectors", "faults and quoting")
        steps = [step for step in steps if (step[0] in side) == (args.part == "selectors")]
    state = {}
    for name, step in steps:
        try:
            step()
        except Failure as failure:
            print("FAIL: %s: %s" % (name, failure))
            return 1
        print("ok: " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
