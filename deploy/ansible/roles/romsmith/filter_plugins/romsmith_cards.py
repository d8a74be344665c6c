"""The romsmith role's own functions: choosing a card from `romsmith --list
--json`, checking the form of romsmith's JSON documents (docs/json.md),
naming its backups, the pages a dry run's report names, the host options a
rehearsal takes, a file's size and digest on the controller, the files a host
command sends back, and the roll-out's closing table. The role's task
(action_plugins/romsmith_update.py) calls them; the playbook uses the table
as a filter."""

import base64
import hashlib
import json
import os
import re

PAGE_SIZE = 128


def _hex_id(value):
    """A PCI ID as an int: 0x7a7a, "0x7A7A" and "7a7a" are the same ID. An
    int came from YAML or an INI inventory, where 0x7A7A is already a number."""
    if isinstance(value, bool):
        raise ValueError("a PCI ID is wanted, not %r" % value)
    if isinstance(value, int):
        return value
    return int(str(value).strip(), 16)


def _blank(value):
    return value is None or str(value).strip() == ""


def _slot(value):
    """"0000:01:00.0" and "01:00.0" name the same slot (domain 0)."""
    text = str(value).strip().lower()
    return re.sub(r"^0{4}:(?=[0-9a-f]{2}:)", "", text)


def matching_cards(cards, vendor="", device="", slot=""):
    """The cards of a --list --json that match every selector given."""
    wanted = []
    for card in cards or []:
        if not _blank(vendor) and _hex_id(card["vendor_id"]) != _hex_id(vendor):
            continue
        if not _blank(device) and _hex_id(card["device_id"]) != _hex_id(device):
            continue
        if not _blank(slot) and _slot(card["slot"]) != _slot(slot):
            continue
        wanted.append(card)
    return wanted


def selector_text(vendor="", device="", slot=""):
    parts = []
    if not _blank(vendor):
        parts.append("vendor 0x%04x" % _hex_id(vendor))
    if not _blank(device):
        parts.append("device 0x%04x" % _hex_id(device))
    if not _blank(slot):
        parts.append("slot %s" % _slot(slot))
    return ", ".join(parts) if parts else "any supported card"


def card_text(card):
    """"01:00.0 7a7a:0042 Corvanta KA" for a card of the list or of a report."""
    if not card:
        return "-"
    text = "%s %04x:%04x" % (card["slot"], _hex_id(card["vendor_id"]), _hex_id(card["device_id"]))
    if card.get("chip"):
        text += " " + card["chip"]
    return text


def cards_text(cards):
    if not cards:
        return "none"
    return "; ".join("-d%s %s" % (card["index"], card_text(card)) for card in cards)


# A BIOS that romsmith would not take as valid, in the words every romsmith
# program writes for it (src/common/fact_text.cpp).
BIOS_FAILS_CHECKS = "fails the checks"


def bios_version_text(bios):
    """The version of a BIOS object of the list or a report; a BIOS that
    fails romsmith's checks has none and is named as romsmith names it."""
    if not bios:
        return "-"
    if bios.get("state") == "invalid":
        return BIOS_FAILS_CHECKS
    if bios.get("state") == "blank":
        return "blank"
    return str(bios.get("version") or "-")


# Where a BIOS image holds its version: the major and the minor byte.
IMAGE_VERSION_OFFSET = 7


def image_version(path):
    """The version of the BIOS image file on the controller ("1.2"), or None
    for a file too short or without 55 AA: romsmith itself refuses it."""
    try:
        with open(str(path), "rb") as f:
            head = f.read(IMAGE_VERSION_OFFSET + 2)
    except OSError:
        return None
    if len(head) < IMAGE_VERSION_OFFSET + 2 or head[:2] != b"\x55\xaa":
        return None
    return "%d.%d" % (head[IMAGE_VERSION_OFFSET], head[IMAGE_VERSION_OFFSET + 1])


def older_image(image, bios):
    """True when the image's version (image_version) is older than that of
    the card's valid BIOS (a BIOS object of the list); a BIOS that fails the
    checks or is blank has no version to be older than."""
    if image is None or not bios or bios.get("state") != "valid" or not bios.get("version"):
        return False
    try:
        return tuple(int(part) for part in image.split(".")) < tuple(int(part) for part in str(bios["version"]).split("."))
    except ValueError:
        return False


SCHEMA_VERSION = 2


def schema_problem(document, what):
    """Why a JSON document of romsmith cannot be read by this role, or ""."""
    if not isinstance(document, dict):
        return "%s is no JSON object" % what
    found = document.get("schema_version")
    if found != SCHEMA_VERSION:
        return "%s has schema_version %s; this role reads %d (update the role with romsmith)" % (
            what, "none" if found is None else found, SCHEMA_VERSION)
    return ""


def schema_document_of(text, what):
    """A JSON document of romsmith and the reason the role cannot read it ("")."""
    try:
        document = json.loads(text)
    except ValueError:
        document = None
    return document, schema_problem(document, what)


# How many backups of one card one second may hold, as romsmith allows for
# its own.
MAX_BACKUP_SEQUENCE = 99


def _card_prefix(card):
    return "%s_%04x-%04x_" % (_slot(card["slot"]).replace(":", "-"), _hex_id(card["vendor_id"]),
                              _hex_id(card["device_id"]))


def backup_name(card, stamp, sequence=0, broken=False):
    """Named as romsmith names its own backups: slot with '-' for ':', the
    PCI IDs, the UTC time, from the second backup of a card within one
    second on -1, -2 ..., and -broken last for the copy of an EPROM whose
    BIOS fails romsmith's checks for the card (kept, never to write back)."""
    return "%s%s%s%s.rom" % (_card_prefix(card), stamp, "-%d" % sequence if sequence else "",
                             "-broken" if broken else "")


EPROM_BYTES = 65536
CHECKSUM_SPAN = 0x8000


def sound_bios(data, card):
    """True when `data` is a whole EPROM whose BIOS passes romsmith's checks
    (55 AA, the checksum over the first 32 KB) and is made for the card's
    chip (its PCI IDs at 0x84 and 0x86): one to write back."""
    if len(data) != EPROM_BYTES or data[0] != 0x55 or data[1] != 0xAA or sum(data[:CHECKSUM_SPAN]) % 256 != 0:
        return False
    word = lambda offset: data[offset] | data[offset + 1] << 8
    return word(0x84) == _hex_id(card["vendor_id"]) and word(0x86) == _hex_id(card["device_id"])


def old_bios_text(backup, sound):
    """Where a written host's BIOS before the write is: its backup when that
    is the sound backup; else the backup of the broken EPROM, as a record,
    and the sound backup to write back."""
    if backup == sound:
        return "old BIOS in %s" % (backup or "-")
    return "the EPROM before it, whose BIOS fails the checks (kept in %s); sound backup %s" % (
        backup or "-", sound or "none")


def write_back_text(backup, sound):
    """How a failed host's recovery text names the BIOS to write back: the
    sound backup, or that there is none."""
    if sound:
        return "write back the sound backup %s" % sound
    return ("write back a BIOS for this card that passes romsmith's checks (no backup of it kept here does: "
            "%s is of a broken EPROM)" % (backup or "the card's backup"))


def newest_sound_backup(folder, card):
    """The path of the newest backup of the card in the folder (by the time
    and number in its name) whose BIOS is sound, or "" when none is."""
    pattern = re.compile(re.escape(_card_prefix(card)) + r"(\d{8}T\d{6}Z)(?:-(\d+))?\.rom$")
    try:
        names = os.listdir(str(folder))
    except OSError:
        return ""
    found = []
    for name in names:
        match = pattern.match(name)
        if match:
            found.append(((match.group(1), int(match.group(2) or 0)), name))
    for _, name in sorted(found, reverse=True):
        path = os.path.join(str(folder), name)
        try:
            with open(path, "rb") as f:
                if sound_bios(f.read(EPROM_BYTES + 1), card):
                    return path
        except OSError:
            continue
    return ""


def file_digest(path):
    """Size and SHA-256 of a file on the controller (filters run there): what
    a stat module run would tell, without one per host."""
    path = str(path)
    if not os.path.isfile(path):
        return {"exists": False, "size": 0, "sha256": ""}
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return {"exists": True, "size": os.path.getsize(path), "sha256": digest.hexdigest()}


def held_by(path, digest_lines):
    """True when `sha256sum` on the host printed the controller file's digest
    under its name: the host holds that file already, byte for byte."""
    name = os.path.basename(str(path))
    seen = [str(line).strip() for line in digest_lines or []]
    if not any(line.endswith("  " + name) for line in seen):
        return False  # the host has no such file: no digest to work out
    return "%s  %s" % (file_digest(path)["sha256"], name) in seen


def files_sent(output):
    """The files a host command line printed for the controller, each as a
    line "<sha256> <path>" and then a line of its bytes in base64: a list of
    {name, sha256, base64}, name being the path's last part."""
    lines = str(output).splitlines()
    files = []
    for index in range(0, len(lines) - 1):
        match = re.fullmatch(r"([0-9a-f]{64}) (.+)", lines[index].strip())
        if match and re.fullmatch(r"[A-Za-z0-9+/=]*", lines[index + 1].strip()):
            files.append({"name": os.path.basename(match.group(2)), "sha256": match.group(1),
                          "base64": lines[index + 1].strip()})
    return files


def received(output, name):
    """The bytes of the file `name` (its last path part) in a host's output,
    checked against the digest sent with them; None when it is not there."""
    for sent in files_sent(output):
        if sent["name"] == name:
            try:
                data = base64.b64decode(sent["base64"], validate=True)
            except ValueError:
                return None
            return data if hashlib.sha256(data).hexdigest() == sent["sha256"] else None
    return None


def safe_name(name):
    """A file name that stays in its folder."""
    return bool(name) and name not in (".", "..") and "/" not in name and not name.startswith(".")


def written_pages(plan):
    """Byte offsets of the pages a write changes, from the report of a dry
    run of it (`--dry-run --report`: its differing_offsets). The progress
    marks are no source: another line of the program may come between them."""
    offsets = plan.get("differing_offsets") if isinstance(plan, dict) else None
    if not isinstance(offsets, list) or not all(isinstance(offset, int) and not isinstance(offset, bool)
                                                 for offset in offsets):
        return None
    return sorted(offsets)


# The options of a run on a host that name its files or the stand-in PC's
# (romsmith-sim's machine and EPROM files): the rehearsal names its own. Every
# other host option (--flash-part ...) changes the write, and the rehearsal
# takes it as the write does.
HOST_FILE_OPTIONS = ("--machine", "--eprom", "--save-eprom", "--trace", "--report", "--backup-dir", "--save",
                     "--twin")


def rehearsal_host_options(options):
    """romsmith_host_options without the options that name files, each with
    its value ("--eprom FILE" or "--eprom=FILE")."""
    kept, value_follows = [], False
    for option in options or []:
        word = str(option)
        if value_follows:
            value_follows = False
        elif word.split("=", 1)[0] in HOST_FILE_OPTIONS:
            value_follows = "=" not in word
        else:
            kept.append(word)
    return kept


def program_messages(output, count=3):
    """The last lines of a run's output without its progress marks, joined
    into one: what a failure message quotes."""
    lines = [line.strip() for line in str(output).splitlines()
             if line.strip() and not re.fullmatch(r"[.OX]+", line.strip())]
    return " / ".join(lines[-count:]) if lines else "no message"


def offsets_text(offsets):
    """Offsets of 128-byte pages as ranges: "0x0000-0x00ff, 0x7f80-0x7fff"."""
    ranges = []
    for offset in sorted(offsets):
        if ranges and ranges[-1][1] + 1 == offset:
            ranges[-1][1] = offset + PAGE_SIZE - 1
        else:
            ranges.append([offset, offset + PAGE_SIZE - 1])
    return ", ".join("0x%04x-0x%04x" % (first, last) for first, last in ranges) or "none"


def task_result(result, facts, messages, changed):
    """A host task's result from what its update left: the messages, the
    facts (romsmith_message the one the table shows beside a host), and a
    failed host put in the group romsmith_failed, which the playbook's stop
    rule reads (Ansible takes add_group from any result)."""
    if facts["romsmith_failed"]:
        messages["failure"] = facts["romsmith_failure"]
    result.update(messages)
    result["msg"] = (messages.get("failure") or messages.get("write") or messages.get("rehearsal")
                     or messages.get("older") or "")
    result["changed"] = changed
    facts["romsmith_message"] = result["msg"]
    result["ansible_facts"] = facts
    if facts["romsmith_failed"]:
        result["add_group"] = "romsmith_failed"
    return result


COLUMNS = ("host", "card", "old", "new", "outcome", "sound backup")


def _below(path, root):
    root = str(root or "").rstrip("/")
    if root and path.startswith(root + "/"):
        return path[len(root) + 1:]
    return path


# What the closing table reads of each host.
SUMMARY_FACTS = ("romsmith_outcome", "romsmith_card_text", "romsmith_old_version", "romsmith_new_version",
                 "romsmith_sound_backup", "romsmith_backup_root", "romsmith_failure", "romsmith_message")


def _read_facts(hosts, hostvars, names):
    """host -> {name: value} of the facts named: each host's variables are
    worked out afresh every time hostvars is asked for them, so once."""
    read = {}
    for host in hosts:
        facts = hostvars[host]
        read[host] = {name: facts.get(name) for name in names}
    return read


def summary_rows(hosts, facts_of):
    """One row per host of the roll-out, in inventory order; a host that the
    roll-out never reached says so. The backup named is the host's sound
    backup (the newest whose BIOS passes romsmith's checks for the card),
    below its folder."""
    rows = []
    for host in hosts:
        facts = facts_of[host]
        outcome = facts.get("romsmith_outcome")
        if outcome is None:
            rows.append((host, "-", "-", "-", "not reached", "-"))
            continue
        backup = _below(facts.get("romsmith_sound_backup") or "-", facts.get("romsmith_backup_root"))
        rows.append((host, facts.get("romsmith_card_text") or "-", facts.get("romsmith_old_version") or "-",
                     facts.get("romsmith_new_version") or "-", str(outcome), backup))
    return rows


def summary_table(hosts, hostvars, check_mode=False):
    """The closing table: a title, a header, one line per host, then a line
    for each host the roll-out reached: what went wrong on a failed host, what
    the rehearsal found or the write did on the others."""
    facts_of = _read_facts(hosts, hostvars, SUMMARY_FACTS)
    roots = sorted({str(facts_of[host]["romsmith_backup_root"]) for host in hosts
                    if facts_of[host]["romsmith_backup_root"]})
    title = "romsmith rehearsal (check mode, nothing written)" if check_mode else "romsmith roll-out"
    if roots:
        title += "; backups below " + ", ".join(roots)
    rows = [COLUMNS] + summary_rows(hosts, facts_of)
    widths = [max(len(str(row[column])) for row in rows) for column in range(len(COLUMNS))]
    lines = [title] + ["  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip() for row in rows]
    for host in hosts:
        note = facts_of[host]["romsmith_failure"] or facts_of[host]["romsmith_message"]
        if note:
            lines.append("%s: %s" % (host, re.sub(r"^romsmith: ", "", str(note))))
    return lines


class FilterModule:
    def filters(self):
        return {
            "romsmith_summary_table": summary_table,
        }
