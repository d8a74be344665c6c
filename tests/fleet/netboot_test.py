#!/usr/bin/env python3
"""The network roll-out of deploy/ansible/netboot.yml on PCs with no
operating system: QEMU guests (TCG) with the card served by romsmith-card,
whose NIC's iPXE boots over QEMU's restricted user network: QEMU's own DHCP
and TFTP (the role's TFTP root) and the role's iSCSI target (a tgtd of this
test's own, its own port and control port, listening on 127.0.0.1 only),
reached through a forward from 10.0.2.100:3260. Nothing leaves the machine.

Four PCs in three batches ([1, 2, 1]): the canary, then two side by side of
which one's flash part fails, so the fourth is never touched. Each guest's
EPROM, the backup and report kept on the controller, and the closing table
are held against romsmith-sim on the same machine with the same EPROM and
image. Then, without guests: two PCs with one MAC, a target that cannot
start, --check, and a PC that never boots (woken by a Wake-on-LAN packet
sent to the loopback address). Exit status 77 is a clean skip.
"""

import argparse
import json
import os
import shlex
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from fleet_test import Failure, Fleet, check, files_below  # noqa: E402  (the Linux fleet's record of a run)

TARGET_ADDRESS = "10.0.2.100"
OWN_DISK_SIGN = 0x2A  # what a PC's own disk sends out through isa-debug-exit: QEMU ends with 85
PCS = [  # name, MAC, served machine (in tests/qemu-card/machines)
    ("pc01", "52:54:00:7a:00:01", "card-and-companion.toml"),
    ("pc02", "52:54:00:7a:00:02", "failing-flash.toml"),
    ("pc03", "52:54:00:7a:00:03", "card-and-companion.toml"),
    ("pc04", "52:54:00:7a:00:04", "card-and-companion.toml"),
]
FAILING = "pc02"
UPDATE_TASK = "Update the card's BIOS over the network (or, in check mode, rehearse it)"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def free_control_port():
    """A tgtd control port no tgtd of this machine uses (its socket file)."""
    for port in range(1000 + os.getpid() % 20000, 32000):
        if not os.path.exists("/var/run/tgtd/socket.%d" % port):
            return port
    raise Failure("no free tgtd control port")


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def own_disk(path):
    """The PC's own disk: a boot sector that ends QEMU through isa-debug-exit."""
    disk = bytearray(1 << 20)
    disk[0:8] = bytes([0xB0, OWN_DISK_SIGN, 0xE6, 0xF4, 0xFA, 0xF4, 0xEB, 0xFD])  # mov al; out 0xf4; cli; hlt
    disk[510:512] = b"\x55\xaa"
    with open(path, "wb") as f:
        f.write(disk)


class Site:
    """The controller's folders, the inventory and the PCs' start scripts."""

    PLAYBOOK = "netboot.yml"

    def __init__(self, args, work, pcs, extra=None):
        self.args, self.work, self.pcs = args, work, pcs
        self.playbook_dir = args.playbook_dir
        self.ansible_temp = os.path.join(work, "ansible-tmp")
        self.tftp = os.path.join(work, "tftp")
        self.backups = os.path.join(work, "controller", "backups")
        self.disks = os.path.join(work, "controller", "disks")
        self.port, self.control = free_port(), free_control_port()
        os.makedirs(self.tftp)
        hosts = {}
        for name, mac, machine in pcs:
            folder = os.path.join(work, "pcs", name)
            os.makedirs(folder)
            served = os.path.join(args.machines, machine)
            shutil.copyfile(served, os.path.join(folder, "pc.toml"))
            # The rehearsal's machine file: the PC without its flash part's faults.
            shutil.copyfile(os.path.join(args.machines, "card-and-companion.toml"), os.path.join(folder, "twin.toml"))
            own_disk(os.path.join(folder, "own-disk.img"))
            self.power_on_script(name, mac, folder)
            hosts[name] = {"romsmith_mac": mac, "romsmith_twin_machine": os.path.join(folder, "twin.toml"),
                           "romsmith_netboot_power_on": [os.path.join(folder, "power-on.sh")]}
        group_vars = {
            "ansible_connection": "local",
            "ansible_python_interpreter": "{{ ansible_playbook_python }}",
            "romsmith_image": args.image,
            "romsmith_sim_program": args.sim,
            "romsmith_bootdisk_program": args.bootdisk,
            "romsmith_backup_dir": self.backups,
            "romsmith_rehearsal_dir": os.path.join(work, "controller", "rehearsals"),
            "romsmith_netboot_disk_dir": self.disks,
            "romsmith_netboot_tftp_root": self.tftp,
            "romsmith_netboot_portal": "127.0.0.1:%d" % self.port,
            "romsmith_netboot_control_port": self.control,
            "romsmith_netboot_target_address": TARGET_ADDRESS,
            "romsmith_netboot_timeout": 240,
            "romsmith_netboot_poll_interval": 0.5,
        }
        group_vars.update(extra or {})
        self.inventory = os.path.join(work, "inventory.json")
        write(self.inventory, json.dumps({"romsmith_netboot": {"hosts": hosts, "vars": group_vars}}, indent=2))

    def power_on_script(self, name, mac, folder):
        """Starts the PC (romsmith-card serving its card to QEMU) and returns:
        what a site's power-on command does. Its restart boots the network again."""
        q = shlex.quote
        qemu = ("qemu-system-x86_64 -accel tcg -display none -vga none -m 256"
                " -machine pc,memory-backend=ram -object memory-backend-memfd,id=ram,size=256M,share=on"
                " -netdev user,id=net,restrict=on,tftp=%s,bootfile=romsmith.ipxe,guestfwd=tcp:%s:3260-tcp:127.0.0.1:%d"
                " -device e1000,netdev=net,mac=%s,addr=04.0 -boot n"
                " -drive file=%s,format=raw,if=ide -serial file:%s -device VGA,addr=02.0,romfile= -monitor none"
                " -device isa-debug-exit,iobase=0xf4,iosize=0x04" % (
                    q(self.tftp), TARGET_ADDRESS, self.port, mac, q(os.path.join(folder, "own-disk.img")),
                    q(os.path.join(folder, "serial.txt"))))
        server = "%s --machine %s --save-eprom %s --report %s -- %s" % (
            q(self.args.card), q(os.path.join(folder, "pc.toml")), q(os.path.join(folder, "eprom.bin")),
            q(os.path.join(folder, "card-report.json")), qemu)
        write(os.path.join(folder, "power-on.sh"),
              "#!/bin/sh\ncd %s || exit 1\nsetsid timeout 300 %s </dev/null >server.out 2>server.err &\necho $! >pid\n"
              % (q(folder), server), 0o755)

    def playbook(self, *options, extra_vars=None):
        """netboot.yml run as the Linux fleet's test runs flash.yml."""
        started = time.monotonic()
        run = Fleet.playbook(self, *options, extra_vars=extra_vars)
        self.seconds = time.monotonic() - started
        if subprocess.run(["tgtadm", "-C", str(self.control), "--op", "show", "--mode", "sys"],
                          capture_output=True).returncode != 0:
            self.remove_control_files()  # the roll-out's tgtd has ended
        return run

    def folder(self, name):
        return os.path.join(self.work, "pcs", name)

    def remove_control_files(self):
        """The control socket and lock that an ended tgtd leaves behind."""
        for suffix in ("", ".lock"):
            path = "/var/run/tgtd/socket.%d%s" % (self.control, suffix)
            if os.path.exists(path):
                os.remove(path)

    def wait_for_pcs(self):
        """Every PC started has ended (its own disk ended QEMU); their servers' pids are this test's own."""
        for name, _, _ in self.pcs:
            pid_file = os.path.join(self.folder(name), "pid")
            if not os.path.exists(pid_file):
                continue
            with open(pid_file) as f:
                pid = int(f.read())
            for _ in range(600):
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.5)
            else:
                os.killpg(pid, 9)
                raise Failure("%s did not end: %s" % (name, open(os.path.join(self.folder(name), "server.err")).read()))


def oracle(args, site, name):
    """romsmith-sim on the PC's served machine, with its own EPROM and the image."""
    folder = os.path.join(site.folder(name), "oracle")
    os.makedirs(folder)
    shutil.copyfile(args.image, os.path.join(folder, "image.rom"))
    done = subprocess.run([args.sim, "--machine", os.path.join(site.folder(name), "pc.toml"), "--save-eprom",
                           "eprom.bin", "--report", "report.json", "--backup-dir", "backups", "--", "-d0",
                           "image.rom"], cwd=folder, capture_output=True, text=True)
    with open(os.path.join(folder, "report.json")) as f:
        report = json.load(f)
    backups = files_below(os.path.join(folder, "backups"))
    return done.returncode, report, read(os.path.join(folder, "eprom.bin")), \
        read(os.path.join(folder, "backups", backups[0])) if backups else None, backups[0] if backups else ""


def read(path):
    with open(path, "rb") as f:
        return f.read()


RUN_MEMBERS = ("outcome", "exit_status", "bios_before", "flash_part", "written_as", "bios_after", "pages_written",
               "pages_retried", "failed_offsets")


def test_rollout(args, work):
    site = Site(args, work, PCS)
    result = site.playbook(extra_vars={"romsmith_serial": [1, 2, 1]})
    site.wait_for_pcs()
    check(result.status != 0, "a roll-out with a failing PC ended with status 0: " + result.explain())
    check(result.batches() == [["pc01"], ["pc02", "pc03"]], "the batches were %s" % result.batches())
    outcomes = {"pc01": "written", "pc02": "failed", "pc03": "written"}
    facts = result.results(UPDATE_TASK)
    for name, outcome in outcomes.items():
        row = result.row(name)
        check(row[-2] == outcome, "%s's line: %s" % (name, row))
        status, report, eprom, backup, backup_name = oracle(args, site, name)
        check(status == (1 if name == FAILING else 0), "the oracle of %s ended %d" % (name, status))
        check(read(os.path.join(site.folder(name), "eprom.bin")) == eprom, "%s's EPROM is not the oracle's" % name)
        kept = [path for path in files_below(os.path.join(site.backups, name))]
        roms = [path for path in kept if path.endswith(".rom")]
        # A backup of an EPROM whose BIOS fails the checks (a blank one) is
        # named -broken, as romsmith-sim names it, and is no sound backup.
        broken = len(roms) == 1 and roms[0].endswith("-broken.rom")
        check(len(roms) == 1 and broken == backup_name.endswith("-broken.rom"),
              "%s keeps %s; the oracle %s" % (name, kept, backup_name))
        check(row[-1] == ("-" if broken else "%s/%s" % (name, roms[0])), "%s's sound backup: %s" % (name, row))
        check(read(os.path.join(site.backups, name, roms[0])) == backup, "%s's backup is not the oracle's" % name)
        base = roms[0][:-len("-broken.rom")] if broken else roms[0][:-len(".rom")]
        with open(os.path.join(site.backups, name, base + ".report.json")) as f:
            kept_report = json.load(f)
        for member in RUN_MEMBERS:
            check(kept_report.get(member) == report.get(member), "%s's report: %s is %r, the oracle's %r" % (
                name, member, kept_report.get(member), report.get(member)))
        check(os.path.exists(os.path.join(site.backups, name, base + ".console.log")), "no console log")
        serial = open(os.path.join(site.folder(name), "serial.txt"), errors="replace").read()
        check("romsmith: the run is kept on the disk; restarting\n" in serial, "%s's serial: %s" % (name, serial))
        # The restart booted the network again; the PC ended on its own disk.
        server = open(os.path.join(site.folder(name), "server.err"), errors="replace").read()
        check("QEMU exited with status %d" % (OWN_DISK_SIGN * 2 + 1) in server, "%s's end: %s" % (name, server))
        print("%s: %.1f s from the rehearsal to the run read back" % (name, facts[name]["ansible_facts"]
                                                                       ["romsmith_wall_seconds"]))
    check(result.row("pc04")[1:] == ["-", "-", "-", "not", "reached", "-"], "pc04's line: %s" % result.row("pc04"))
    check(not os.path.exists(os.path.join(site.folder("pc04"), "pid")), "pc04 was powered on")
    notes = [line for line in result.table() if line.startswith(FAILING + ": ")]
    check(len(notes) == 1 and "pages not read back correctly at" in notes[0], "the table says: %s" % result.table())
    check(result.table()[-1] == "romsmith: pc02 failed; the roll-out stops after this batch and the hosts after it "
          "are not touched", "the table ends: %s" % result.table()[-1])
    check(result.stats[FAILING]["failures"] == 1, "Ansible's recap: %s" % result.stats.get(FAILING))
    check(sorted(os.listdir(site.tftp)) == ["romsmith.ipxe"], "the TFTP root holds %s" % os.listdir(site.tftp))
    check(not os.listdir(site.disks), "disks left: %s" % os.listdir(site.disks))
    check(subprocess.run(["tgtadm", "-C", str(site.control), "--op", "show", "--mode", "sys"],
                         capture_output=True).returncode != 0, "the target still runs after the roll-out")
    print("\n".join(result.table()))
    print("whole roll-out: %.1f s" % site.seconds)


def test_refusals(args, work):
    """Two PCs with one MAC, and a target whose portal is taken: refused
    before any PC is touched (nothing made, nothing powered on); a backup
    folder that cannot be made fails the PC before its disk is made."""
    twins = [("pc11", "52:54:00:7a:00:11", "card-and-companion.toml"),
             ("pc12", "52-54-00-7A-00-11", "card-and-companion.toml")]
    site = Site(args, os.path.join(work, "one-mac"), twins)
    result = site.playbook()
    check(result.status != 0, "two PCs with one MAC were not refused")
    check("pc11 and pc12 share the MAC address 52:54:00:7a:00:11" in result.output, result.explain())
    check(result.batches() == [], "the roll-out started: %s" % result.batches())
    check(not os.listdir(site.tftp), "the TFTP root holds %s" % os.listdir(site.tftp))

    site = Site(args, os.path.join(work, "portal-taken"), twins[:1])
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", site.port))
        taken.listen()
        result = site.playbook()
    check(result.status != 0, "a target that cannot start was not refused")
    check("romsmith: the iSCSI target cannot listen on 127.0.0.1:%d" % site.port in result.output, result.explain())
    check(result.batches() == [] and not os.path.exists(site.disks), "a PC was touched")
    check(not os.path.exists(os.path.join(site.folder("pc11"), "pid")), "pc11 was powered on")

    # A file of someone else's where the backups are to go: the PC fails
    # before its disk is made or it is woken.
    in_the_way = os.path.join(work, "not-a-folder")
    write(in_the_way, "someone else's file\n")
    site = Site(args, os.path.join(work, "backups-blocked"), twins[:1], extra={"romsmith_backup_dir": in_the_way})
    result = site.playbook()
    check(result.status != 0, "a backup folder that cannot be made was not refused")
    check(any(line.startswith("pc11: the backup folder %s/pc11 of pc11 cannot be made" % in_the_way)
              for line in result.table()), "the table says: %s" % result.table())
    check(open(in_the_way).read() == "someone else's file\n", "the file in the way was changed")
    check(not os.path.exists(os.path.join(site.folder("pc11"), "pid")), "pc11 was powered on")
    check(not os.listdir(site.disks) if os.path.exists(site.disks) else True, "a disk was left")
    check(sorted(os.listdir(site.tftp)) == ["romsmith.ipxe"], "the TFTP root holds %s" % os.listdir(site.tftp))


def test_check_mode(args, work):
    """--check rehearses every PC on its machine file: no target, no disk, no
    script, no PC powered on."""
    site = Site(args, os.path.join(work, "check"), PCS[:2])
    result = site.playbook("--check")
    check(result.status == 0, "--check failed: " + result.explain())
    for name in ("pc01", "pc02"):
        check(" ".join(result.row(name)).endswith("blank 1.1 would write 256 pages -"),
              "%s's line: %s" % (name, result.row(name)))
        check(not os.path.exists(os.path.join(site.folder(name), "pid")), "%s was powered on" % name)
        check("%s: 01:00.0 7a7a:0042 Corvanta KA: BIOS blank -> 1.1; 256 pages of 128 bytes would be written "
              "(0x0000-0x7fff)" % name in result.table(), "the table says: %s" % result.table())
    check(not os.listdir(site.tftp) and not os.path.exists(site.disks), "--check made a script or a disk")


def test_never_boots(args, work):
    """A PC that never boots: after its timeout it is 'not reached', its disk
    and script removed, and the roll-out stops. It was woken with a
    Wake-on-LAN packet, sent here to the loopback address."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as listener:
        listener.bind(("127.0.0.1", 0))
        listener.settimeout(30)
        site = Site(args, os.path.join(work, "never"), PCS[:2], extra={
            "romsmith_netboot_timeout": 1, "romsmith_netboot_power_on": [], "romsmith_netboot_wake": True,
            "romsmith_netboot_wake_address": "127.0.0.1", "romsmith_netboot_wake_port": listener.getsockname()[1]})
        result = site.playbook()
        packet = listener.recv(1024)
    check(packet == b"\xff" * 6 + bytes.fromhex("5254007a0001") * 16, "the wake-up packet: %r" % packet)
    check(result.status != 0, "a PC that never booted ended with status 0")
    check(result.row("pc01")[-2:] == ["reached", "-"] and result.row("pc01")[-3] == "not",
          "pc01's line: %s" % result.row("pc01"))
    check(any(line.startswith("pc01: pc01 did not boot its disk within 1 s") for line in result.table()),
          "the table says: %s" % result.table())
    check(result.batches() == [["pc01"]], "the batches were %s" % result.batches())
    check(sorted(os.listdir(site.tftp)) == ["romsmith.ipxe"], "the TFTP root holds %s" % os.listdir(site.tftp))
    check(not os.listdir(site.disks), "disks left: %s" % os.listdir(site.disks))


def main():
    parser = argparse.ArgumentParser()
    for option in ("--sim", "--card", "--bootdisk", "--playbook-dir", "--image", "--machines", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--part", choices=("rollout", "refusals"), default=None)
    args = parser.parse_args()
    for name in ("sim", "card", "bootdisk", "playbook_dir", "image", "machines", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    for program, package in (("ansible-playbook", "ansible-core"), ("tgtd", "tgt"), ("qemu-system-x86_64", "qemu")):
        if shutil.which(program) is None:
            print("SKIP: %s is not installed (scripts/setup-debian.sh installs %s)" % (program, package))
            return 77
    if os.geteuid() != 0:
        print("SKIP: tgtd needs root")
        return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    steps = [("roll-out over the network", test_rollout), ("refusals", test_refusals),
             ("check mode", test_check_mode), ("a PC that never boots", test_never_boots)]
    if args.part:
        steps = [step for step in steps if (step[0] == "roll-out over the network") == (args.part == "rollout")]
    for name, step in steps:
        try:
            step(args, os.path.join(args.work, name.replace(" ", "-")))
        except Failure as failure:
            print("FAIL: %s: %s" % (name, failure))
            return 1
        print("ok: " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
