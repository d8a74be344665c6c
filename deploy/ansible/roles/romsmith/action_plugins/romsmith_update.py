"""The romsmith role's update of one host, as one task.

The host's folders and the program and image it needs; its cards listed and
one chosen; the card's BIOS saved and brought to the controller; the write
rehearsed there with romsmith-sim; then, outside check mode and when a page
would change, the saved BIOS kept on the controller, the write, and its
report brought back. The run's scratch folder on the host is removed in
every case.

Every command on the host goes through the task's connection as one shell
command line with every argument quoted, so the task works on an SSH host as
on ansible_connection=local; the controller's share (the rehearsal, the
backups) runs in this task's own process. The role's variables are read by
their names. A failure of the host is recorded in its facts (romsmith_failed,
romsmith_failure) for the playbook's stop rule and closing table; the task
itself fails only when the host cannot be reached.
"""

import datetime
import importlib.util
import os
import shlex
import shutil
import subprocess
import tempfile

from ansible.errors import AnsibleConnectionFailure
from ansible.module_utils.parsing.convert_bool import boolean
from ansible.plugins.action import ActionBase


def _role_functions():
    """The role's card, JSON and text functions, kept with its filters."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "filter_plugins", "romsmith_cards.py")
    spec = importlib.util.spec_from_file_location("romsmith_role_cards", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


cards = _role_functions()

EPROM_SIZE = 65536

# A shell function that prints each file named as a line "<sha256> <path>"
# and a line of its bytes in base64: files come back in a command's output.
SEND_FILES = ("send() { for file; do printf '%s %s\\n' \"$(sha256sum < \"$file\" | cut -c1-64)\" \"$file\" && "
              "base64 -w0 < \"$file\" && echo || return 1; done; };")

# A shell function: keep FOLDER BASE FILE puts a copy of FILE into FOLDER as
# BASE.rom, or BASE-1.rom, BASE-2.rom ... when that name is taken: copied
# beside under a name of its own, compared, synced, then linked in (a link
# never replaces a file); the copy beside is removed in every case, so the
# folder holds the whole copy or nothing of it.
KEEP_FILE = ("keep() { part=$(mktemp -- \"$1/.$2.part.XXXXXX\") || return 1; kept=; n=0; "
             "if cp -- \"$3\" \"$part\" && cmp -s -- \"$3\" \"$part\" && sync -- \"$part\"; then "
             "name=\"$2.rom\"; while [ \"$n\" -le %d ]; do "
             "if ln -- \"$part\" \"$1/$name\" 2>/dev/null; then kept=\"$1/$name\"; break; fi; "
             "if [ ! -e \"$1/$name\" ] && [ ! -L \"$1/$name\" ]; then "
             "ln -- \"$part\" \"$1/$name\" && kept=\"$1/$name\"; break; fi; "
             "n=$((n + 1)); name=\"$2-$n.rom\"; done; "
             "if [ -z \"$kept\" ] && [ \"$n\" -gt %d ]; then echo \"too many copies named $2 in $1\" >&2; fi; "
             "fi; rm -f -- \"$part\"; [ -n \"$kept\" ] && sync -- \"$1\" && echo \"kept $kept\"; };"
             % (cards.MAX_BACKUP_SEQUENCE, cards.MAX_BACKUP_SEQUENCE))


def quoted(words):
    return " ".join(shlex.quote(str(word)) for word in words)


class HostFailure(Exception):
    """Ends the host's update; the text is what the closing table shows."""


def make_private_dirs(path):
    """mkdir -p under umask 077: every folder made is the owner's alone. A
    folder may appear while it is made: the hosts of a batch make the
    controller's folders side by side."""
    missing = []
    while path and not os.path.isdir(path):
        missing.append(path)
        path = os.path.dirname(path)
    for folder in reversed(missing):
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            if not os.path.isdir(folder):
                raise


def sync_folder(folder):
    """The folder's entries on the disk: a rename or a link in it holds
    after a power cut."""
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def written_beside(path, data):
    """A file of its own name beside path, holding data on the disk; the
    caller renames or links it in and removes it."""
    fd, part = tempfile.mkstemp(dir=os.path.dirname(path) or ".", prefix="." + os.path.basename(path) + ".",
                                suffix=".part")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
    except BaseException:
        os.remove(part)
        raise
    return part


def write_private(path, data):
    """The file whole or not at all: written beside, synced, then renamed
    over path, and the rename synced."""
    part = written_beside(path, data)
    try:
        os.replace(part, path)
    except BaseException:
        os.remove(part)
        raise
    sync_folder(os.path.dirname(path) or ".")


def write_private_new(folder, name_of, data):
    """The file under a name no file has, whole or not at all: the first of
    name_of(0), name_of(1) ... that is free when the file is linked in (a
    link never replaces a file, whatever the clock said when the name was
    made). Returns its path."""
    part = written_beside(os.path.join(folder, name_of(0)), data)
    try:
        for sequence in range(cards.MAX_BACKUP_SEQUENCE + 1):
            path = os.path.join(folder, name_of(sequence))
            try:
                os.link(part, path)
            except FileExistsError:
                continue
            sync_folder(folder)
            return path
        raise FileExistsError("%s: too many files of this name within one second" % os.path.join(folder, name_of(0)))
    finally:
        os.remove(part)


class Update:
    """One host's update: the steps, and the facts they leave."""

    def __init__(self, action, settings, host, check_mode):
        self.action = action
        self.s = settings
        self.host = host
        self.check_mode = check_mode
        self.changed = False
        self.messages = {}
        self.planned_pages_found = []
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
            "romsmith_stamp": datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ"),
        }

    # The host, through the task's connection.

    def on_host(self, command):
        return self.action._low_level_execute_command(command)

    def host_program(self, *arguments):
        return "cd %s && %s" % (shlex.quote(self.s["romsmith_remote_dir"]),
                                quoted([self.s["romsmith_remote_program"]] + self.s["romsmith_host_options"]
                                       + list(arguments)))

    def card_argument(self):
        """The chosen card by its PCI address, which does not move with the
        other cards' order and reaches a card beyond -d's eight numbers."""
        return "--slot=%s" % self.facts["romsmith_card"]["slot"]

    def check_variables(self):
        s = self.s
        problems = []
        if not cards.safe_name(self.host):
            # The controller keeps each host's files in a folder of its name.
            problems.append("the host name %r cannot name a folder on the controller" % self.host)
        if not s["romsmith_image"]:
            problems.append("romsmith_image is not set (the image on the controller, -e romsmith_image=PATH)")
        elif not os.path.isfile(s["romsmith_image"]):
            problems.append("romsmith_image: no file %s on the controller" % s["romsmith_image"])
        for name in ("romsmith_program", "romsmith_sim_program"):
            if not os.path.isfile(str(s[name])):
                problems.append("%s: no file %s on the controller" % (name, s[name]))
        if s["romsmith_twin_machine"] and not os.path.isfile(s["romsmith_twin_machine"]):
            problems.append("romsmith_twin_machine: no file %s on the controller" % s["romsmith_twin_machine"])
        for name in ("romsmith_host_options", "romsmith_program_options"):
            if not isinstance(s[name], list):
                problems.append("%s is not a list" % name)
        if isinstance(s["romsmith_program_options"], list) and any(
                str(option)[:2] in ("-d", "-D", "/d", "/D") or str(option).startswith("--slot")
                for option in s["romsmith_program_options"]):
            problems.append("romsmith_program_options may not hold -d or --slot: the role chooses the card")
        if problems:
            raise HostFailure("romsmith: " + "; ".join(problems))

    def prepare_host(self):
        """The host's folders, and romsmith and the image copied there unless
        it holds them already byte for byte (the program kept runnable).
        Folders and scratch files are no change to the host; a copy is."""
        s = self.s
        folders = quoted([s["romsmith_remote_dir"], s["romsmith_remote_dir"] + "/saved", s["romsmith_scratch"]])
        program = shlex.quote(os.path.basename(s["romsmith_remote_program"]))
        image = shlex.quote(os.path.basename(s["romsmith_remote_image"]))
        done = self.on_host(
            "umask 077 && mkdir -p -- %s && chmod 0700 -- %s && cd %s && "
            "for file in %s %s; do if [ -f \"$file\" ]; then sha256sum -- \"$file\" || true; fi; done; "
            "if [ -f %s ]; then chmod 0755 -- %s; fi"
            % (folders, folders, shlex.quote(s["romsmith_remote_dir"]), program, image, program, program))
        if done["rc"] != 0:
            raise HostFailure("romsmith: the folders on %s could not be made (status %d): %s"
                              % (self.host, done["rc"], done["stderr"].strip()))
        wanted = [(s["romsmith_program_file"], s["romsmith_remote_program"], "0755"),
                  (s["romsmith_image_file"], s["romsmith_remote_image"], "0644")]
        missing = [entry for entry in wanted if not cards.held_by(entry[0], done["stdout_lines"])]
        if missing:
            self.copy_to_host(missing)
            self.changed = True

    def copy_to_host(self, files):
        """Each (controller file, host path, mode): sent by the connection
        into a temporary folder of its user, then copied beside the host path,
        compared byte for byte with what was sent and renamed in, so a host
        path is whole or absent."""
        action = self.action
        staging = action._make_tmp_path()
        try:
            steps, staged_paths = [], []
            for local, remote, mode in files:
                staged = action._connection._shell.join_path(staging, os.path.basename(remote))
                action._transfer_file(local, staged)
                staged_paths.append(staged)
                part = remote + ".part"
                steps.append("cp -- %s %s && cmp -s -- %s %s && chmod %s -- %s && mv -f -- %s %s"
                             % tuple(shlex.quote(word) for word in (staged, part, staged, part, mode, part, part, remote)))
            action._fixup_perms2([staging] + staged_paths, execute=False)
            parts = quoted([remote + ".part" for _, remote, _ in files])
            done = self.on_host("umask 077 && { %s; } || { rm -f -- %s; exit 1; }" % (" && ".join(steps), parts))
        finally:
            action._remove_tmp_path(staging)
        if done["rc"] != 0:
            raise HostFailure("romsmith: %s could not be copied to %s (status %d): %s" % (
                " and ".join(os.path.basename(local) for local, _, _ in files), self.host, done["rc"],
                done["stderr"].strip() or "the copy differs from what was sent"))

    def prepare_rehearsal_folder(self):
        """The host's rehearsal folder on the controller, emptied, with the image."""
        folder = self.s["romsmith_rehearsal_folder"]
        shutil.rmtree(folder, ignore_errors=True)
        make_private_dirs(os.path.join(folder, "twin"))
        image = os.path.join(folder, os.path.basename(self.s["romsmith_image_file"]))
        shutil.copyfile(self.s["romsmith_image_file"], image)
        os.chmod(image, 0o644)

    def choose_card(self):
        """The host's cards listed; the one card that matches the selector,
        writable, or the host fails with what it has."""
        s = self.s
        done = self.on_host(self.host_program("--list", "--json"))
        if done["rc"] != 0:
            raise HostFailure("romsmith: %s on %s (status %d): %s" % (
                "no supported card found" if done["rc"] == 1 else "romsmith --list failed", self.host, done["rc"],
                done["stderr"].strip()))
        listed, problem = cards.schema_document_of(done["stdout"], "romsmith --list --json on " + self.host)
        if problem:
            raise HostFailure("romsmith: " + problem)
        listed = listed.get("cards") or []
        matches = cards.matching_cards(listed, s["romsmith_card_vendor"], s["romsmith_card_device"],
                                       s["romsmith_card_slot"])
        if len(matches) != 1:
            raise HostFailure("romsmith: %s on %s %s %s (the host has: %s); %s" % (
                "no card" if not matches else "%d cards" % len(matches), self.host,
                "matches" if len(matches) < 2 else "match",
                cards.selector_text(s["romsmith_card_vendor"], s["romsmith_card_device"], s["romsmith_card_slot"]),
                cards.cards_text(listed),
                "check romsmith_card_vendor, romsmith_card_device and romsmith_card_slot"
                if not matches else "set romsmith_card_slot to choose one"))
        card = matches[0]
        self.facts.update({
            "romsmith_cards": listed,
            "romsmith_card": card,
            "romsmith_card_text": cards.card_text(card),
            "romsmith_old_version": cards.bios_version_text(card.get("bios")),
        })
        if not card.get("writable"):
            raise HostFailure("romsmith: the card %s on %s may not be written: %s" % (
                self.facts["romsmith_card_text"], self.host, card.get("not_writable_reason")))

    def older_image(self):
        """True when the image is older than the card's BIOS and the roll-out
        does not allow that (romsmith_allow_older): the host is left as it is,
        with its outcome and a note why. A wrong image file would downgrade
        every host; romsmith itself writes an older image when told to."""
        image = cards.image_version(self.s["romsmith_image_file"])
        bios = self.facts["romsmith_card"].get("bios")
        # -e romsmith_allow_older=true gives the word, YAML a boolean.
        if boolean(self.s["romsmith_allow_older"] or False, strict=False) or not cards.older_image(image, bios):
            return False
        self.facts.update({"romsmith_new_version": image, "romsmith_outcome": "older image: not written"})
        self.messages["older"] = ("%s: the image's BIOS %s is older than the card's %s; nothing was written "
                                  "(romsmith_allow_older: true writes it)" % (
                                      self.facts["romsmith_card_text"], image, bios.get("version")))
        return True

    def save_name(self):
        return cards.backup_name(self.facts["romsmith_card"], self.facts["romsmith_stamp"])

    def save_bios(self):
        """The whole EPROM saved on the host and brought to the rehearsal
        folder as saved.rom in the output of the same command line. It becomes
        the controller's backup only when a write follows."""
        scratch_save = "%s/%s" % (self.s["romsmith_scratch"], self.save_name())
        done = self.on_host("%s %s --save %s -- %s >&2 && send %s" % (
            SEND_FILES, self.host_program(), shlex.quote(scratch_save), shlex.quote(self.card_argument()),
            shlex.quote(scratch_save)))
        if done["rc"] != 0:
            raise HostFailure("romsmith: the BIOS of %s on %s could not be saved (status %d): %s" % (
                self.facts["romsmith_card_text"], self.host, done["rc"], done["stderr"].strip()))
        saved = cards.received(done["stdout"], os.path.basename(scratch_save))
        if saved is None:
            raise HostFailure("romsmith: the BIOS saved from %s did not reach the controller whole "
                              "(its SHA-256 differs or it is missing from the output)" % self.host)
        if len(saved) != EPROM_SIZE:
            raise HostFailure("romsmith: the BIOS saved from %s holds %d bytes, not the EPROM's %d"
                              % (self.host, len(saved), EPROM_SIZE))
        write_private(os.path.join(self.s["romsmith_rehearsal_folder"], "saved.rom"), saved)

    def fetch_twin(self):
        """romsmith --twin on the host (its bus's configuration and its
        EPROM), each file of the twin brought back checked by its digest."""
        twin = "%s/twin" % self.s["romsmith_scratch"]
        done = self.on_host("%s %s --twin %s -- %s >&2 && for file in %s/*; do if [ -f \"$file\" ]; then "
                            "send \"$file\" || exit 1; fi; done" % (
                                SEND_FILES, self.host_program(), shlex.quote(twin), shlex.quote(self.card_argument()),
                                shlex.quote(twin)))
        if done["rc"] != 0:
            raise HostFailure("romsmith: the twin of %s on %s could not be made (status %d): %s" % (
                self.facts["romsmith_card_text"], self.host, done["rc"], done["stderr"].strip()))
        for sent in cards.files_sent(done["stdout"]):
            data = cards.received(done["stdout"], sent["name"])
            if not cards.safe_name(sent["name"]) or data is None:
                raise HostFailure("romsmith: the twin file %r of %s did not reach the controller whole"
                                  % (sent["name"], self.host))
            write_private(os.path.join(self.s["romsmith_rehearsal_folder"], "twin", sent["name"]), data)

    def rehearsal_machine(self):
        folder = self.s["romsmith_rehearsal_folder"]
        if not self.s["romsmith_twin_machine_file"]:
            return ["--machine", folder + "/twin/machine.toml"]
        return ["--machine", self.s["romsmith_twin_machine_file"], "--eprom", folder + "/saved.rom"]

    def on_controller(self, arguments):
        """romsmith-sim on the rehearsal machine, run in the rehearsal folder."""
        return subprocess.run([str(word) for word in [self.s["romsmith_sim_file"]] + self.rehearsal_machine() + arguments],
                              cwd=self.s["romsmith_rehearsal_folder"], capture_output=True, text=True,
                              errors="replace", umask=0o077, check=False)

    def twin_card_index(self):
        """Where the card is in the rehearsal machine: one card of its IDs and
        slot, and with romsmith_twin_machine the first (--eprom fills that)."""
        card = self.facts["romsmith_card"]
        done = self.on_controller(["--list", "--json"])
        if done.returncode != 0:
            raise HostFailure("romsmith: the rehearsal machine of %s could not be listed (status %d): %s"
                              % (self.host, done.returncode, done.stderr.strip()))
        listed, problem = cards.schema_document_of(done.stdout, "the rehearsal machine's list of " + self.host)
        if problem:
            raise HostFailure("romsmith: " + problem)
        matches = cards.matching_cards(listed.get("cards"), card["vendor_id"], card["device_id"], card["slot"])
        if len(matches) != 1 or (self.s["romsmith_twin_machine_file"] and matches[0]["index"] != 0):
            where = (", at -d%s where the saved EPROM given with --eprom cannot go (it fills the first card)"
                     % matches[0]["index"]) if len(matches) == 1 else ""
            raise HostFailure("romsmith: the rehearsal machine of %s has %d cards %s%s; one, and with "
                              "romsmith_twin_machine the first card, is wanted"
                              % (self.host, len(matches), self.facts["romsmith_card_text"], where))
        return matches[0]["index"]

    def rehearsed_on_the_card(self, report):
        """The rehearsal's report names the card, as the first card of the
        machine, where --eprom put the saved EPROM."""
        card, opened = self.facts["romsmith_card"], report.get("card")
        return (isinstance(opened, dict) and opened.get("index") == 0 and
                len(cards.matching_cards([opened], card["vendor_id"], card["device_id"], card["slot"])) == 1)

    def write_arguments(self, index):
        """The write's options on the rehearsal machine, after romsmith-sim's
        own: the host options the write takes, then the program's."""
        return (cards.rehearsal_host_options(self.s["romsmith_host_options"]) + ["--", "-d%s" % index]
                + self.s["romsmith_program_options"] + [self.s["romsmith_image_argument"]])

    def planned_pages(self, index):
        """The offsets of the pages the write changes, from the report of a
        dry run of it on the rehearsal machine (plan.json)."""
        folder = self.s["romsmith_rehearsal_folder"]
        done = self.on_controller(["--dry-run", "--report", folder + "/plan.json"] + self.write_arguments(index))
        plan, problem = {}, "the rehearsal's dry run of %s left no report" % self.host
        if os.path.isfile(folder + "/plan.json"):
            with open(folder + "/plan.json", errors="replace") as f:
                plan, problem = cards.schema_document_of(f.read(), "the rehearsal's dry run report of " + self.host)
        plan = {} if problem else plan
        pages = None if problem else cards.written_pages(plan)
        if pages is None or plan.get("outcome") != "would-write" or done.returncode != 0:
            raise HostFailure("romsmith: the dry run on the twin of %s ended '%s' (status %d), so nothing was written "
                              "to the card: %s" % (self.host, plan.get("outcome") or "no outcome", done.returncode,
                                                   problem or cards.program_messages(done.stdout + "\n" + done.stderr)))
        self.planned_pages_found = pages
        return pages

    def rehearse(self):
        """The write with the same image and options on the rehearsal
        machine; its output kept beside it (output.txt). A run that would fail
        stops the host before anything touches the card. On
        romsmith_twin_machine the card must be the first (--eprom fills that):
        the rehearsal runs there, and the machine's cards are listed only
        when its report does not show the card there."""
        folder = self.s["romsmith_rehearsal_folder"]
        on_twin_machine = bool(self.s["romsmith_twin_machine_file"])
        index = 0 if on_twin_machine else self.twin_card_index()
        done = self.on_controller(["--report", folder + "/report.json", "--save-eprom", folder + "/after.rom"]
                                  + self.write_arguments(index))
        output = done.stdout + "\n" + done.stderr
        with open(os.path.join(folder, "output.txt"), "w") as f:
            f.write("%s\n%s\nexit status %d\n" % (done.stdout.rstrip("\n"), done.stderr.rstrip("\n"), done.returncode))
        report_path = os.path.join(folder, "report.json")
        report, problem = {"outcome": "no report"}, ""
        if os.path.isfile(report_path):
            with open(report_path, errors="replace") as f:
                report, problem = cards.schema_document_of(f.read(), "the rehearsal report of " + self.host)
        if on_twin_machine and (problem or not self.rehearsed_on_the_card(report)):
            self.twin_card_index()  # stops the host when the machine does not hold the card first
        if problem:
            raise HostFailure("romsmith: " + problem)
        succeeded = report.get("outcome") in ("written", "unchanged")
        if not succeeded or (done.returncode == 0) != succeeded:
            raise HostFailure(
                "romsmith: the rehearsal on the twin of %s ended '%s' (status %d), so nothing was written to the "
                "card: %s (the whole output is in %s/output.txt)" % (
                    self.host, report.get("outcome") or "no outcome", done.returncode,
                    cards.program_messages(output), folder))
        pages = self.planned_pages(index) if report["outcome"] == "written" else []
        old = self.facts["romsmith_old_version"]
        new = report["bios_written"].get("version") if isinstance(report.get("bios_written"), dict) else old
        if report["outcome"] == "unchanged":
            outcome = "unchanged"
        elif self.check_mode:
            outcome = "would write %s pages" % report.get("pages_written")
        else:
            outcome = "to write"
        self.facts.update({"romsmith_new_version": new, "romsmith_outcome": outcome})
        if report["outcome"] == "unchanged":
            self.messages["rehearsal"] = "%s: BIOS %s -> %s; no page differs, nothing to write" % (
                self.facts["romsmith_card_text"], old, new)
        else:
            self.messages["rehearsal"] = "%s: BIOS %s -> %s; %s pages of 128 bytes would be written (%s)" % (
                self.facts["romsmith_card_text"], old, new, report.get("pages_written"), cards.offsets_text(pages))
        return report["outcome"] == "written"

    def keep_backup(self):
        """The saved BIOS as the host's backup on the controller, before
        anything is written, under a name of its own: a backup of the card
        kept in the same second (a failed write and the write back of its
        backup) keeps its name, and this one takes the next sequence number."""
        folder = self.s["romsmith_backup_folder"]
        card, stamp = self.facts["romsmith_card"], self.facts["romsmith_stamp"]
        try:
            make_private_dirs(folder)
            with open(os.path.join(self.s["romsmith_rehearsal_folder"], "saved.rom"), "rb") as f:
                data = f.read()
            # A BIOS that fails the checks (an EPROM an earlier write left
            # broken) is kept as a record, named so, and never named to write back.
            broken = not cards.sound_bios(data, card)
            backup = write_private_new(folder, lambda sequence: cards.backup_name(card, stamp, sequence, broken), data)
        except OSError as error:
            raise HostFailure("romsmith: the BIOS saved from %s could not be kept in %s (%s); nothing was written"
                              % (self.host, folder, error))
        self.facts.update({"romsmith_backup": backup,
                           "romsmith_sound_backup": cards.newest_sound_backup(folder, card),
                           "romsmith_report_path": backup[:-len(".rom")] + ".report.json"})

    def write_back_text(self):
        """How the recovery text names the BIOS to write back: the sound
        backup, or that there is none."""
        return cards.write_back_text(self.facts["romsmith_backup"], self.facts["romsmith_sound_backup"])

    def keep_on_host(self):
        """The saved BIOS kept on the host too, in saved/, named as the
        controller's backup is (the next free sequence number when the host
        has a file of that name): copied beside, compared, synced and linked
        in, so that it is whole or absent (a full disk leaves nothing)."""
        s = self.s
        saved = s["romsmith_remote_dir"] + "/saved"
        base = self.save_name()[:-len(".rom")]
        done = self.on_host("%s umask 077 && keep %s" % (KEEP_FILE, quoted([
            saved, base, self.s["romsmith_scratch"] + "/" + self.save_name()])))
        if done["rc"] != 0:
            raise HostFailure("romsmith: the BIOS saved from %s could not be kept on the host in %s (status %d): %s; "
                              "nothing was written" % (self.host, saved, done["rc"],
                                                       done["stderr"].strip() or "the copy differs from the saved BIOS"))

    def write(self):
        """The write. The program's output comes back on standard error, its
        report on standard output."""
        s = self.s
        scratch = s["romsmith_scratch"]
        report, output, errors = scratch + "/report.json", scratch + "/output.txt", scratch + "/errors.txt"
        q = shlex.quote
        done = self.on_host(
            "%s cd %s && rm -f -- %s %s && %s %s >%s 2>%s; "
            "status=$?; cat %s %s >&2; if [ -f %s ]; then send %s; fi; exit \"$status\"" % (
                SEND_FILES, q(s["romsmith_remote_dir"]), q(report), q(output),
                self.host_program(), quoted(["--backup-dir", s["romsmith_remote_backup_dir"], "--report", report, "--",
                                             self.card_argument()] + s["romsmith_program_options"]
                                            + [s["romsmith_image_argument"]]),
                q(output), q(errors), q(output), q(errors), q(report), q(report)))
        report_path = self.facts["romsmith_report_path"]
        sent = cards.received(done["stdout"], "report.json")
        read, problem = {"outcome": "failed", "failed_offsets": []}, ""
        if sent is not None:
            write_private(report_path, sent)
            document, problem = cards.schema_document_of(sent.decode("utf-8", "replace"), "the write report of " + self.host)
            read = read if problem else document
        elif any(file["name"] == "report.json" for file in cards.files_sent(done["stdout"])):
            problem = "the write report of %s did not reach the controller whole (its SHA-256 differs)" % self.host
        outcome = read.get("outcome") or "failed"
        agrees = (done["rc"] == 0) == (outcome in ("written", "unchanged"))
        old = self.facts["romsmith_old_version"]
        new = read["bios_written"].get("version") if isinstance(read.get("bios_written"), dict) else old
        self.facts.update({"romsmith_outcome": outcome, "romsmith_new_version": new})
        program_output = done["stderr"]
        if problem:
            raise HostFailure("romsmith: %s; the card may have been written: %s. Do not switch the host off, and "
                              "%s if it does not hold the image (docs/fleet.md, \"Recovering a failed "
                              "host\")" % (problem, cards.program_messages(program_output), self.write_back_text()))
        if outcome in ("written", "unchanged") and agrees:
            # The pages are the rehearsal's: the same image and options on the
            # EPROM saved just before. A count of its own means the card
            # held something else by the time of the write.
            planned = self.planned_pages_found
            where = (cards.offsets_text(planned) if read.get("pages_written") == len(planned) else
                     "not the %d pages rehearsed: the EPROM changed after it was saved" % len(planned))
            before = cards.old_bios_text(self.facts["romsmith_backup"], self.facts["romsmith_sound_backup"])
            self.messages["write"] = "%s: BIOS %s -> %s, %s pages written (%s); %s. The card holds the new BIOS, " \
                "read back whole" % (self.facts["romsmith_card_text"], old, new, read.get("pages_written"), where,
                                     before)
            return
        failed = read.get("failed_offsets") or []
        raise HostFailure(
            "romsmith: romsmith ended '%s' with status %d%s%s: %s. The card does NOT hold the new BIOS: do not "
            "switch the host off or reboot it, the card runs its old BIOS only until the next reset. Run the roll-out "
            "again for this host, or %s (docs/fleet.md, \"Recovering a failed host\")" % (
                outcome, done["rc"], "" if sent is not None else " and left no report",
                "; pages not read back correctly at %s" % cards.offsets_text(failed) if failed else "",
                cards.program_messages(program_output), self.write_back_text()))

    def remove_scratch(self):
        done = self.on_host("rm -rf -- %s" % shlex.quote(self.s["romsmith_scratch"]))
        if done["rc"] != 0 and not self.facts["romsmith_failed"]:
            self.fail("romsmith: the scratch folder %s on %s could not be removed (status %d): %s" % (
                self.s["romsmith_scratch"], self.host, done["rc"], done["stderr"].strip()))

    def run(self):
        try:
            self.check_variables()
            self.prepare_host()
            self.prepare_rehearsal_folder()
            self.choose_card()
            if self.older_image():
                return
            self.save_bios()
            if not self.s["romsmith_twin_machine_file"]:
                self.fetch_twin()
            to_write = self.rehearse()
            self.changed = self.changed or to_write
            if to_write and not self.check_mode:
                self.keep_backup()
                self.keep_on_host()
                self.write()
        except AnsibleConnectionFailure:
            raise  # unreachable: Ansible's own rule stops the roll-out
        except HostFailure as failure:
            self.fail(str(failure))
        except Exception as error:  # anything else still leaves the host's record for the table
            self.fail("romsmith: the update of %s stopped: %s: %s" % (self.host, type(error).__name__, error))
        finally:
            self.remove_scratch()

    def fail(self, text):
        text = text.strip()
        outcome = self.facts["romsmith_outcome"]
        self.facts.update({
            "romsmith_failed": True,
            "romsmith_outcome": outcome if outcome in ("failed", "refused", "usage") else "failed",
            "romsmith_failure": text if text.startswith("romsmith: ") else "romsmith: " + text,
        })


# The role's variables the update reads, templated in the task's context.
SETTINGS = (
    "romsmith_image", "romsmith_program", "romsmith_sim_program", "romsmith_twin_machine",
    "romsmith_image_file", "romsmith_program_file", "romsmith_sim_file", "romsmith_twin_machine_file",
    "romsmith_host_options", "romsmith_program_options",
    "romsmith_card_vendor", "romsmith_card_device", "romsmith_card_slot", "romsmith_allow_older",
    "romsmith_remote_dir", "romsmith_remote_backup_dir", "romsmith_remote_program", "romsmith_remote_image",
    "romsmith_image_argument", "romsmith_scratch",
    "romsmith_backup_dir", "romsmith_backup_folder", "romsmith_rehearsal_folder",
)


class ActionModule(ActionBase):
    _supports_check_mode = True
    _supports_async = False

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        if self._task.args:
            return dict(result, failed=True, msg="romsmith_update takes no arguments: it reads the role's variables")
        settings = {name: self._templar.template(task_vars.get(name, "")) for name in SETTINGS}
        update = Update(self, settings, task_vars["inventory_hostname"], bool(self._play_context.check_mode))
        update.run()
        return cards.task_result(result, update.facts, update.messages, update.changed)
