"""The romsmith role's update of one PC that boots over the network, as one
task (netboot.yml).

The PC runs no operating system: everything runs on the controller, which is
also the site's iSCSI target (tgtd, started by romsmith_netboot_target) and
writes the TFTP root that the site's DHCP/TFTP server serves. For the host:
the write rehearsed with romsmith-sim on the PC's machine file; the PC's boot
disk made (romsmith-bootdisk --network) and exported on the target; its iPXE
script, named by its MAC address, put in the TFTP root; the PC woken (a
Wake-on-LAN packet and/or a command of the site's); a wait, up to the
host's timeout, until the disk holds a finished run; the script and the
export removed, so that the PC's next boot is its own; the run extracted
(romsmith-bootdisk --extract) and its backup and report kept on the
controller as for a Linux host. A failure is recorded in the host's facts
for the playbook's stop rule and closing table, the same facts the Linux
hosts' task (romsmith_update) leaves.
"""

import datetime
import importlib.util
import os
import re
import shutil
import socket
import struct
import subprocess
import time

from ansible.plugins.action import ActionBase


def _role_functions():
    """The role's card, JSON and text functions, kept with its filters."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "filter_plugins", "romsmith_cards.py")
    spec = importlib.util.spec_from_file_location("romsmith_role_cards", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


cards = _role_functions()

SECTOR = 512
PAGE = 128
# Where a boot disk keeps its settings and its run's record
# (src/bootdisk/disk_layout.h): the program's sector count at 0x1b2 of the
# boot sector, the settings sector after the program (its magic, then the
# record's LBA as the sixth word after it), the record's magic and state.
PROGRAM_SECTORS_OFFSET = 0x1B2
SETTINGS_MAGIC = b"romsmith boot 1\0"
RECORD_LBA_OFFSET = 36
RECORD_MAGIC = b"romsmith run 3\0\0"
RUN_ENDED = 2

MAC_PATTERN = re.compile(r"^[0-9a-f]{2}([:-][0-9a-f]{2}){5}$")


def mac_text(mac):
    """"52:54:00:12:34:56" from any of its spellings; "" for no MAC."""
    text = str(mac or "").strip().lower()
    return text.replace("-", ":") if MAC_PATTERN.match(text) else ""


def script_name(mac):
    """The host's iPXE script in the TFTP root, as iPXE's ${mac:hexhyp} names it."""
    return mac_text(mac).replace(":", "-") + ".ipxe"


def finished_run(disk):
    """True when the boot disk file holds the record of a finished run."""
    try:
        with open(disk, "rb") as f:
            boot = f.read(SECTOR)
            program_sectors = struct.unpack_from("<H", boot, PROGRAM_SECTORS_OFFSET)[0]
            f.seek((1 + program_sectors) * SECTOR)
            settings = f.read(SECTOR)
            if not settings.startswith(SETTINGS_MAGIC):
                return False
            f.seek(struct.unpack_from("<I", settings, RECORD_LBA_OFFSET)[0] * SECTOR)
            record = f.read(20)
    except (OSError, struct.error):
        return False
    return record[:16] == RECORD_MAGIC and struct.unpack_from("<I", record, 16)[0] == RUN_ENDED


def magic_packet(mac):
    """A Wake-on-LAN packet: six 0xff bytes and the MAC sixteen times."""
    return b"\xff" * 6 + bytes.fromhex(mac_text(mac).replace(":", "")) * 16


class HostFailure(Exception):
    """Ends the host's update; the text is what the closing table shows."""


def make_private_dirs(path):
    os.makedirs(path, mode=0o700, exist_ok=True)


def write_whole(path, data, mode=0o644):
    """The file whole or not at all: written beside, then renamed; a part
    left by a failed write (a full disk) is removed."""
    part = path + ".part"
    try:
        fd = os.open(part, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(part, mode)
        os.replace(part, path)
    except BaseException:
        if os.path.exists(part):
            os.remove(part)
        raise


def remove_file(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


class Netboot:
    """One PC's update over the network: the steps and the facts they leave."""

    def __init__(self, settings, host, tid, check_mode):
        self.s = settings
        self.host = host
        self.tid = tid
        self.check_mode = check_mode
        self.changed = False
        self.messages = {}
        self.started = time.monotonic()
        stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
        self.facts = {
            "romsmith_outcome": "started",
            "romsmith_failed": False,
            "romsmith_failure": "",
            "romsmith_card_text": "-",
            "romsmith_old_version": "-",
            "romsmith_new_version": "-",
            "romsmith_backup": "",
            "romsmith_sound_backup": "",
            "romsmith_backup_root": settings["romsmith_backup_dir"],
            "romsmith_stamp": stamp,
        }
        self.folder = settings["romsmith_rehearsal_folder"]
        self.disk = os.path.join(settings["romsmith_netboot_disk_dir"], "%s_%s.img" % (host, stamp))
        self.script = os.path.join(settings["romsmith_netboot_tftp_root"], script_name(settings["romsmith_mac"]))
        self.exported = False

    def iqn(self):
        return "%s:%s" % (self.s["romsmith_netboot_iqn_prefix"], self.host.lower())

    def check_variables(self):
        s = self.s
        problems = []
        if not cards.safe_name(self.host):
            problems.append("the host name %r cannot name a folder on the controller" % self.host)
        if not mac_text(s["romsmith_mac"]):
            problems.append("romsmith_mac is not a MAC address (%r)" % s["romsmith_mac"])
        if not s["romsmith_image"] or not os.path.isfile(s["romsmith_image"]):
            problems.append("romsmith_image: no file %s on the controller" % (s["romsmith_image"] or "(not set)"))
        for name in ("romsmith_bootdisk_program", "romsmith_sim_program"):
            if not os.path.isfile(str(s[name])):
                problems.append("%s: no file %s on the controller" % (name, s[name]))
        if not str(s["romsmith_netboot_target_address"]).strip():
            problems.append("romsmith_netboot_target_address is not set (the target's address as the PCs reach it)")
        if not s["romsmith_twin_machine"] or not os.path.isfile(s["romsmith_twin_machine"]):
            problems.append("romsmith_twin_machine: no machine file %s on the controller (a PC booted over the "
                            "network is rehearsed on its machine file)" % (s["romsmith_twin_machine"] or "(not set)"))
        if s["romsmith_twin_eprom"] and not os.path.isfile(s["romsmith_twin_eprom"]):
            problems.append("romsmith_twin_eprom: no file %s on the controller" % s["romsmith_twin_eprom"])
        if not isinstance(s["romsmith_program_options"], list):
            problems.append("romsmith_program_options is not a list")
        elif any(str(option)[:2] in ("-d", "-D", "/d", "/D") for option in s["romsmith_program_options"]):
            problems.append("romsmith_program_options may not hold -d: the role chooses the card")
        if problems:
            raise HostFailure("romsmith: " + "; ".join(problems))

    # The rehearsal on the PC's machine file.

    def sim(self, arguments):
        machine = ["--machine", self.s["romsmith_twin_machine_file"]]
        if self.s["romsmith_twin_eprom"]:
            machine += ["--eprom", os.path.realpath(self.s["romsmith_twin_eprom"])]
        return subprocess.run([self.s["romsmith_sim_file"]] + machine + [str(word) for word in arguments],
                              cwd=self.folder, capture_output=True, text=True, errors="replace", check=False)

    def choose_card(self):
        """The one card of the machine file that the selector matches."""
        s = self.s
        done = self.sim(["--list", "--json"])
        listed, problem = cards.schema_document_of(done.stdout, "the machine file's list of " + self.host)
        if done.returncode != 0 or problem:
            raise HostFailure("romsmith: the machine file of %s could not be listed (status %d): %s" % (
                self.host, done.returncode, problem or done.stderr.strip()))
        listed = listed.get("cards") or []
        matches = cards.matching_cards(listed, s["romsmith_card_vendor"], s["romsmith_card_device"],
                                       s["romsmith_card_slot"])
        if len(matches) != 1:
            raise HostFailure("romsmith: %s in the machine file of %s %s %s (it has: %s)" % (
                "no card" if not matches else "%d cards" % len(matches), self.host,
                "matches" if len(matches) < 2 else "match",
                cards.selector_text(s["romsmith_card_vendor"], s["romsmith_card_device"], s["romsmith_card_slot"]),
                cards.cards_text(listed)))
        card = matches[0]
        self.facts.update({"romsmith_card": card, "romsmith_card_text": cards.card_text(card),
                           "romsmith_old_version": cards.bios_version_text(card.get("bios"))})
        return card["index"]

    def rehearse(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        make_private_dirs(self.folder)
        image = os.path.join(self.folder, os.path.basename(self.s["romsmith_image_file"]))
        shutil.copyfile(self.s["romsmith_image_file"], image)
        index = self.choose_card()
        options = ["-d%s" % index] + [str(option) for option in self.s["romsmith_program_options"]]
        done = self.sim(["--report", "report.json", "--save-eprom", "after.rom", "--"] + options
                        + ["./" + os.path.basename(image)])
        output = done.stdout + "\n" + done.stderr
        with open(os.path.join(self.folder, "output.txt"), "w") as f:
            f.write("%s\n%s\nexit status %d\n" % (done.stdout.rstrip("\n"), done.stderr.rstrip("\n"), done.returncode))
        report, problem = {"outcome": "no report"}, ""
        if os.path.isfile(os.path.join(self.folder, "report.json")):
            with open(os.path.join(self.folder, "report.json"), errors="replace") as f:
                report, problem = cards.schema_document_of(f.read(), "the rehearsal report of " + self.host)
        if problem:
            raise HostFailure("romsmith: " + problem)
        if report.get("outcome") not in ("written", "unchanged") or done.returncode != 0:
            raise HostFailure("romsmith: the rehearsal on the machine file of %s ended '%s' (status %d), so no disk "
                              "was made: %s (the whole output is in %s/output.txt)" % (
                                  self.host, report.get("outcome") or "no outcome", done.returncode,
                                  cards.program_messages(output), self.folder))
        old = self.facts["romsmith_old_version"]
        new = report["bios_after"].get("version") if isinstance(report.get("bios_after"), dict) else old
        self.facts["romsmith_new_version"] = new
        self.messages["rehearsal"] = "%s: BIOS %s -> %s; %s pages of 128 bytes would be written (%s)" % (
            self.facts["romsmith_card_text"], old, new, report.get("pages_written"),
            cards.offsets_text(self.rehearsed_pages()))
        if self.check_mode:
            self.facts["romsmith_outcome"] = "would write %s pages" % report.get("pages_written")
        return options

    def rehearsed_pages(self):
        """The 128-byte pages the rehearsal changed: its machine's EPROM as
        it starts against the EPROM the rehearsal left."""
        self.sim(["--save-eprom", "before.rom", "--", "-h"])
        try:
            with open(os.path.join(self.folder, "before.rom"), "rb") as f:
                before = f.read()
            with open(os.path.join(self.folder, "after.rom"), "rb") as f:
                after = f.read()
        except OSError:
            return []
        return [offset for offset in range(0, min(len(before), len(after)), PAGE)
                if before[offset:offset + PAGE] != after[offset:offset + PAGE]]

    # The disk, the target, the script.

    def check_backup_folder(self):
        """The folder the run's backup is to be kept in, there and writable
        before the PC is touched (as a Linux host's backup is kept first)."""
        folder = self.s["romsmith_backup_folder"]
        try:
            make_private_dirs(folder)
        except OSError as error:
            raise HostFailure("romsmith: the backup folder %s of %s cannot be made (%s); no disk was made"
                              % (folder, self.host, error))
        if not os.access(folder, os.W_OK | os.X_OK):
            raise HostFailure("romsmith: the backup folder %s of %s is not writable; no disk was made"
                              % (folder, self.host))

    def make_disk(self, options):
        make_private_dirs(self.s["romsmith_netboot_disk_dir"])
        done = subprocess.run([self.s["romsmith_bootdisk_file"], self.s["romsmith_image_file"], "-o", self.disk,
                               "--network"] + [str(word) for word in self.s["romsmith_bootdisk_options"]]
                              + ["--"] + options, capture_output=True, text=True, errors="replace", check=False)
        if done.returncode != 0:
            raise HostFailure("romsmith: the boot disk of %s could not be made (status %d): %s" % (
                self.host, done.returncode, done.stderr.strip()))

    def admin(self, *arguments):
        return subprocess.run(["tgtadm", "-C", str(self.s["romsmith_netboot_control_port"]), "--lld", "iscsi"]
                              + [str(word) for word in arguments], capture_output=True, text=True, errors="replace",
                              check=False)

    def export_disk(self):
        tid = str(self.tid)
        self.admin("--op", "delete", "--mode", "target", "--force", "--tid", tid)  # one a failed run left
        for step in (["--op", "new", "--mode", "target", "--tid", tid, "-T", self.iqn()],
                     ["--op", "new", "--mode", "logicalunit", "--tid", tid, "--lun", "1", "-b", self.disk],
                     ["--op", "bind", "--mode", "target", "--tid", tid, "-I", self.s["romsmith_netboot_initiators"]]):
            done = self.admin(*step)
            self.exported = True
            if done.returncode != 0:
                raise HostFailure("romsmith: the disk of %s could not be exported on the target (tgtadm %s: %s)" % (
                    self.host, " ".join(step[:4]), (done.stdout + done.stderr).strip()))

    def write_script(self):
        s = self.s
        text = "#!ipxe\n# romsmith roll-out: %s boots its boot disk once\nsanboot iscsi:%s:6:%s:1:%s\n" % (
            self.host, s["romsmith_netboot_target_address"], s["romsmith_netboot_target_port"], self.iqn())
        write_whole(self.script, text.encode())

    def wake(self):
        s = self.s
        if s["romsmith_netboot_wake"]:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                sender.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
                sender.sendto(magic_packet(s["romsmith_mac"]),
                              (s["romsmith_netboot_wake_address"], int(s["romsmith_netboot_wake_port"])))
        if s["romsmith_netboot_power_on"]:
            done = subprocess.run([str(word) for word in s["romsmith_netboot_power_on"]], capture_output=True,
                                  text=True, errors="replace", check=False)
            if done.returncode != 0:
                raise HostFailure("romsmith: the power-on command of %s failed (status %d): %s" % (
                    self.host, done.returncode, done.stderr.strip()))

    def wait_for_run(self):
        timeout = float(self.s["romsmith_netboot_timeout"])
        interval = max(0.1, float(self.s["romsmith_netboot_poll_interval"]))
        deadline = time.monotonic() + timeout
        while not finished_run(self.disk):
            if time.monotonic() >= deadline:
                self.facts["romsmith_outcome"] = "not reached"
                raise HostFailure("romsmith: %s did not boot its disk within %s s (MAC %s: check the PC's network "
                                  "boot and the DHCP server); its disk and script are removed" % (
                                      self.host, self.s["romsmith_netboot_timeout"], mac_text(self.s["romsmith_mac"])))
            time.sleep(interval)

    def withdraw(self):
        """The script gone first (the PC's next boot is its own), then the export."""
        remove_file(self.script)
        if self.exported:
            self.admin("--op", "delete", "--mode", "target", "--force", "--tid", str(self.tid))
            self.exported = False

    # What the run left.

    def extract(self):
        extracted = os.path.join(self.folder, "extracted")
        shutil.rmtree(extracted, ignore_errors=True)
        done = subprocess.run([self.s["romsmith_bootdisk_file"], "--extract", self.disk, extracted],
                              capture_output=True, text=True, errors="replace", check=False)
        report_path = os.path.join(extracted, "report.json")
        if done.returncode != 0 or not os.path.isfile(report_path):
            raise HostFailure("romsmith: the run on %s could not be read back from its disk %s (status %d): %s" % (
                self.host, self.disk, done.returncode, done.stderr.strip()))
        with open(report_path, errors="replace") as f:
            report, problem = cards.schema_document_of(f.read(), "the report on the disk of " + self.host)
        if problem:
            raise HostFailure("romsmith: " + problem)
        with open(os.path.join(extracted, "console.log"), errors="replace") as f:
            console = f.read()
        card = report.get("card") if isinstance(report.get("card"), dict) else None
        if card:
            self.facts["romsmith_card_text"] = cards.card_text(card)
        if isinstance(report.get("bios_before"), dict):
            self.facts["romsmith_old_version"] = cards.bios_version_text(report["bios_before"])
        folder = self.s["romsmith_backup_folder"]
        base = os.path.join(folder, cards.backup_name(card, self.facts["romsmith_stamp"])[:-len(".rom")]
                            if card else "no-card_" + self.facts["romsmith_stamp"])
        # Each kept whole or not at all, the owner's alone, as a Linux host's;
        # the copy of an EPROM whose BIOS fails the checks for the card is
        # named -broken, as romsmith names it: a record, never to write back.
        rom = ".rom"
        backup_bin = os.path.join(extracted, "backup.bin")
        if card and os.path.isfile(backup_bin):
            with open(backup_bin, "rb") as f:
                rom = ".rom" if cards.sound_bios(f.read(cards.EPROM_BYTES + 1), card) else "-broken.rom"
        kept = [("backup.bin", rom), ("report.json", ".report.json"), ("console.log", ".console.log")]
        try:
            make_private_dirs(folder)
            for name, suffix in kept:
                if os.path.isfile(os.path.join(extracted, name)):
                    with open(os.path.join(extracted, name), "rb") as f:
                        write_whole(base + suffix, f.read(), 0o600)
        except OSError as error:
            raise HostFailure("romsmith: the run of %s could not be kept in %s (%s); its disk stays as %s (romsmith-"
                              "bootdisk --extract gives its backup and report back)" % (self.host, folder, error,
                                                                                         self.disk))
        if os.path.isfile(base + rom):
            self.facts["romsmith_backup"] = base + rom
        if card:
            self.facts["romsmith_sound_backup"] = cards.newest_sound_backup(folder, card)
        self.facts["romsmith_report_path"] = base + ".report.json"
        return report, console

    def judge(self, report, console):
        outcome = report.get("outcome") or "failed"
        old = self.facts["romsmith_old_version"]
        new = report["bios_after"].get("version") if isinstance(report.get("bios_after"), dict) else old
        self.facts.update({"romsmith_outcome": outcome, "romsmith_new_version": new})
        if outcome == "written":
            self.changed = True
        if outcome in ("written", "unchanged"):
            self.messages["write"] = "%s: BIOS %s -> %s, %s pages written over the network; %s" % (
                self.facts["romsmith_card_text"], old, new, report.get("pages_written"),
                cards.old_bios_text(self.facts["romsmith_backup"], self.facts["romsmith_sound_backup"]))
            return
        failed = report.get("failed_offsets") or []
        raise HostFailure(
            "romsmith: the boot disk's run ended '%s' with status %s%s: %s. Do not switch the PC off: the card runs "
            "its old BIOS until the next reset. Run the roll-out again for this host, or %s (docs/netboot.md)"
            % (outcome, report.get("exit_status"),
               "; pages not read back correctly at %s" % cards.offsets_text(failed) if failed else "",
               cards.program_messages(console),
               cards.write_back_text(self.facts["romsmith_backup"], self.facts["romsmith_sound_backup"])))

    def run(self):
        try:
            self.check_variables()
            options = self.rehearse()
            if self.check_mode:
                self.changed = True
                return
            self.check_backup_folder()
            self.make_disk(options)
            self.export_disk()
            self.write_script()
            self.wake()
            self.wait_for_run()
            self.withdraw()
            report, console = self.extract()
            remove_file(self.disk)  # its backup, report and log are kept
            self.judge(report, console)
        except HostFailure as failure:
            self.fail(str(failure))
        except Exception as error:  # anything else still leaves the host's record for the table
            self.fail("romsmith: the update of %s stopped: %s: %s" % (self.host, type(error).__name__, error))
        finally:
            self.withdraw()
            if self.facts["romsmith_outcome"] == "not reached":
                remove_file(self.disk)
            self.facts["romsmith_wall_seconds"] = round(time.monotonic() - self.started, 1)

    def fail(self, text):
        outcome = self.facts["romsmith_outcome"]
        self.facts.update({
            "romsmith_failed": True,
            "romsmith_outcome": outcome if outcome in ("failed", "refused", "usage", "not reached") else "failed",
            "romsmith_failure": text.strip(),
        })


SETTINGS = (
    "romsmith_image", "romsmith_image_file", "romsmith_sim_program", "romsmith_sim_file",
    "romsmith_bootdisk_program", "romsmith_bootdisk_file", "romsmith_bootdisk_options",
    "romsmith_twin_machine", "romsmith_twin_machine_file", "romsmith_twin_eprom", "romsmith_program_options",
    "romsmith_card_vendor", "romsmith_card_device", "romsmith_card_slot", "romsmith_mac",
    "romsmith_backup_dir", "romsmith_backup_folder", "romsmith_rehearsal_folder",
    "romsmith_netboot_disk_dir", "romsmith_netboot_tftp_root", "romsmith_netboot_control_port",
    "romsmith_netboot_iqn_prefix", "romsmith_netboot_initiators", "romsmith_netboot_target_address",
    "romsmith_netboot_target_port", "romsmith_netboot_timeout", "romsmith_netboot_poll_interval",
    "romsmith_netboot_wake", "romsmith_netboot_wake_address", "romsmith_netboot_wake_port",
    "romsmith_netboot_power_on",
)


class ActionModule(ActionBase):
    _supports_check_mode = True
    _supports_async = False

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        if self._task.args:
            return dict(result, failed=True, msg="romsmith_netboot takes no arguments: it reads the role's variables")
        settings = {name: self._templar.template(task_vars.get(name, "")) for name in SETTINGS}
        host = task_vars["inventory_hostname"]
        # One target id a host, the same in every batch: its place in the play.
        tid = task_vars["ansible_play_hosts_all"].index(host) + 1
        update = Netboot(settings, host, tid, bool(self._play_context.check_mode))
        update.run()
        return cards.task_result(result, update.facts, update.messages, update.changed)
