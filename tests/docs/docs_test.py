#!/usr/bin/env python3
"""Holds the documents to the programs: every command that README.md,
packaging/README.md, docs/*.md and the manual pages' EXAMPLES show is run,
and every output shown right after one is compared with what it prints.

What the documents may show, and how this test reads it:

- A fenced block marked `sh` holds commands, one a line (a line ending in a
  backslash goes on; a here-document goes to its terminator). A trailing
  comment `# exit status N` says the command ends with status N; without it
  the command must end with 0. A manual page's EXAMPLES hold commands in
  .EX/.EE blocks, read the same way.
- A fenced block without a language (or marked `text`) straight after such a
  block, with nothing but blank lines between, is what the block's last
  command prints (standard output and standard error as one stream). A line
  that ends in "..." matches any line that begins with the text before it.
- A fenced block marked `toml NAME`, `yaml NAME` or `json NAME` is a file:
  it is written to NAME before the commands that follow it are run.
- A `toml`, `yaml` or `json` block without a name is an example of a format.
- Any other fenced block, and any command that cannot run here, must be in
  EXCEPTIONS below with the reason; nothing is skipped silently.

The commands run in a scratch folder laid out like the source tree (samples/,
examples/, deploy/, tests/qemu-card/machines/, build/src/.../the programs),
with HOME inside it and the placeholder files of PLACEHOLDERS made. `romsmith`
runs as `romsmith-sim` with the same arguments: the virtual PC stands in for
a real one, with the same messages, and its card keeps its EPROM from one
command of a document to the next.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Commands and blocks that are not run, each with the reason. A pattern is a
# regular expression searched in the command (or, for a block, in its first
# line), within the documents named (a glob of their paths).
EXCEPTIONS = [
    ("*", r"^bash scripts/setup-debian\.sh", "installs Debian packages onto this machine; CI runs it on a fresh one"),
    ("*", r"^bash scripts/(build-and-test|release-build|static-analysis)\.sh",
     "builds the tree and runs the suite that runs this test; CI runs it"),
    ("*", r"^bash scripts/demo\.sh", "builds romsmith-sim in the source tree; the Quick start's other commands run here"),
    ("*", r"^bash scripts/fuzz\.sh", "fuzzes for a minute with clang; CI runs it for a fixed time"),
    ("*", r"^bash scripts/make-samples\.sh", "writes the samples of the source tree; the sample tests hold them"),
    ("*", r"^bash bench/|^build/bench/", "a benchmark: minutes of CPU, no result to compare"),
    ("*", r"^cmake --build build && \(cd build && cpack", "builds the tree; the package label builds the package"),
    ("*", r"^dpkg -i ", "installs the package onto this machine; the package label unpacks it instead"),
    ("docs/bootdisk.md", r"^printf yyy \| build/src/cardserver/romsmith-card .*qemu-system-x86_64",
     "boots the disk in QEMU for a whole write; the bootdisk label's BootdiskDocs.TheTryOutCommandsRunAsWritten "
     "runs this block as it stands"),
    ("docs/bootdisk.md", r"^romsmith boot disk: the disk cannot be read at sector ",
     "the loader's lines on the screen of a disk that cannot be read; the bootdisk label's "
     "BootdiskScreen.ADiskThatCannotBeReadSaysWhereOnTheScreen reads them off QEMU's screen"),
    ("*", r"romsmith(-card)? .*qemu-system-x86_64|romsmith-card --machine",
     "starts QEMU with a system image of the user's; the qemu-card label runs romsmith-card with QEMU"),
    ("*", r"^romsmith --twin|romsmith --twin ",
     "reads a real PC's sysfs; the qemu-card label makes a twin in a QEMU guest and rehearses on it"),
    ("*", r"^lspci ", "needs the user's card on a real PCI bus"),
    ("*", r"^(sudo )?dd ", "writes a USB stick or reads one back; the bootdisk label boots the disk image in QEMU"),
    ("docs/bootdisk.md", r"^romsmith-bootdisk IMAGE \[--\]", "the command's synopsis, not a command to run"),
    ("*", r"romsmith-bootdisk --extract after\.img|romsmith-bootdisk run1/backup\.bin",
     "needs the disk of a run on a PC; the bootdisk label extracts one from a QEMU boot"),
    ("*", r"^ansible-playbook ", "rolls out to the PCs of an inventory; the fleet label runs flash.yml on six virtual PCs"),
    ("docs/fleet.md", r"^romsmith roll-out; backups below",
     "the closing table of a roll-out; the fleet label prints it from flash.yml on virtual PCs"),
    ("docs/fleet.md", r"^1 host: [0-9.]+ s \(median of ", "a benchmark's figures as measured on a busy machine; they vary"),
    ("*", r"^cmake --preset ", "builds the tree and runs the suite that runs this test; CI runs it"),
    ("docs/qemu-card.md", r"^taskset ", "starts romsmith-card with QEMU; the qemu-card label measures this placement"),
    ("docs/linux.md", r"^echo 0000:01:00\.0 > /sys/bus/pci/drivers/",
     "unbinds a kernel driver of a real PC"),
    ("docs/linux.md", r"^romsmith: 0000:01:00\.0: not running as root",
     "the Linux host's refusals on a real PC; the linux label holds each against a faked sysfs"),
    ("docs/man/romsmith-card.1.in", r".", "starts QEMU with a system image of the user's; the qemu-card label runs it"),
    ("docs/architecture.md", r"^ src/programs  \(entry points", "a drawing of the layers, no program's output"),
]

# Files the documents name as the user's own, made before the commands run:
# name -> how (a file of the scratch folder to copy, or a command run in it).
# A twin that `romsmith --twin` would make on a real PC is the default machine.
PLACEHOLDERS = {
    "bios.rom": "samples/corvanta-ka-v1.1.rom",
    "new.rom": "samples/corvanta-ka-v1.1.rom",
    "newbios.rom": "samples/corvanta-ka-v1.1.rom",
    "new-bios.rom": "samples/corvanta-ka-v1.1.rom",
    "edited.rom": "samples/corvanta-ka-bad-checksum.rom",
    "a.rom": "samples/corvanta-ka-v1.1.rom",
    "my-card-dump.rom": "!romsmith-sim --save my-card-dump.rom",
    "saved.rom": "!romsmith-sim --save saved.rom",
    "twin/machine.toml": "examples/machines/default.toml",
    "home/twin/machine.toml": "examples/machines/default.toml",
    "old.rom": "!romsmith-sim --save old.rom",
    "build/demo-eprom.bin": "!romsmith-sim --save-eprom build/demo-eprom.bin -- samples/corvanta-ka-v1.1.rom",
    "mycard.lspci": "examples/machines/replayed-card.lspci",
    "cut.toml": "!printf '%s\\n' '[[device]]' 'slot = \"01:00.0\"' 'vendor = 0x7A7A' 'device_id = 0x0042' "
                "'command = 0x0003' 'bars = [0xF4000000, 0xE0000008, 0xE1000008, 0xF4020000, 0xF4040000]' "
                "'rom = 0xF4080000' '[device.flash]' 'power_cut_after_pages = 3' > cut.toml",
}

# Absolute paths the documents use, and where they are in the scratch folder,
# so that nothing outside it is written.
ABSOLUTE_PATHS = [
    ("/where/the/image/is", "."),
    ("/root/", "home/"),
    ("/tmp/", "tmp/"),
    ("/srv/bios/", "srv/bios/"),
]


def inside_path(scratch, path, inside):
    return os.path.normpath(os.path.join(scratch, inside)) + ("/" if path.endswith("/") else "")


def into_scratch(command, scratch):
    pattern = "|".join(re.escape(path) for path, _ in ABSOLUTE_PATHS)
    places = {path: inside_path(scratch, path, inside) for path, inside in ABSOLUTE_PATHS}
    return re.sub(pattern, lambda match: places[match.group(0)], command)


def out_of_scratch(output, scratch):
    for path, inside in ABSOLUTE_PATHS:
        if inside != ".":
            output = output.replace(inside_path(scratch, path, inside), path)
    return output.replace(scratch + "/", "")


# The documents, from the top of the source tree.
def documents(source):
    names = ["README.md", "packaging/README.md"]
    names += sorted("docs/" + n for n in os.listdir(os.path.join(source, "docs")) if n.endswith(".md"))
    names += sorted("docs/man/" + n for n in os.listdir(os.path.join(source, "docs/man")) if n.endswith(".in"))
    return names


class Block:
    def __init__(self, document, line, kind, name, lines):
        self.document, self.line, self.kind, self.name, self.lines = document, line, kind, name, lines
        self.output = None  # the output block that follows a command block


def markdown_blocks(document, text):
    blocks = []
    lines = text.split("\n")
    i = 0
    last_end = -10
    while i < len(lines):
        match = re.match(r"^(\s*)```(.*)$", lines[i])
        if not match:
            i += 1
            continue
        indent, info = match.group(1), match.group(2).split()
        start = i
        body = []
        i += 1
        while i < len(lines) and not re.match(r"^\s*```\s*$", lines[i]):
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i].lstrip())
            i += 1
        kind = info[0] if info else ""
        block = Block(document, start + 1, kind, info[1] if len(info) > 1 else None, body)
        between = lines[last_end + 1:start]
        if kind in ("", "text") and blocks and blocks[-1].kind == "sh" and last_end >= 0 and \
                all(not line.strip() for line in between):
            blocks[-1].output = block
        else:
            blocks.append(block)
        last_end = i
        i += 1
    return blocks


def roff_text(line):
    line = line.replace("\\-", "-").replace("\\(aq", "'").replace("\\&", "").replace("\\e", "\\")
    return re.sub(r"\\f[BIRP]", "", line)


def man_blocks(document, text):
    blocks = []
    lines = text.split("\n")
    in_examples = False
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(".SH"):
            in_examples = line.strip() == ".SH EXAMPLES"
        elif in_examples and line.strip() == ".EX":
            start = i
            body = []
            i += 1
            while i < len(lines) and lines[i].strip() != ".EE":
                body.append(roff_text(lines[i]))
                i += 1
            blocks.append(Block(document, start + 1, "sh", None, body))
        i += 1
    return blocks


def commands(block):
    """The block's commands: continuation lines joined, here-documents kept
    whole, with the status a trailing comment gives."""
    result = []
    lines = list(block.lines)
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        text = line
        while text.endswith("\\") and i < len(lines):
            text = text[:-1].rstrip() + " " + lines[i].strip()
            i += 1
        heredoc = re.search(r"<<-?'?(\w+)'?", text)
        if heredoc:
            body = []
            while i < len(lines) and lines[i].strip() != heredoc.group(1):
                body.append(lines[i])
                i += 1
            i += 1
            text = "\n".join([text] + body + [heredoc.group(1)])
        status = 0
        comment = re.search(r"\s+#\s*exit status (\d+).*$", text.split("\n")[0])
        if comment:
            status = int(comment.group(1))
        first = text.split("\n")[0]
        first = re.sub(r"\s+#(?![^']*'[^']*$).*$", "", first)
        text = "\n".join([first] + text.split("\n")[1:])
        result.append((text.strip(), status))
    return result


def exception_for(document, text):
    import fnmatch
    for pattern_document, pattern, reason in EXCEPTIONS:
        if fnmatch.fnmatch(document, pattern_document) and re.search(pattern, text):
            return reason
    return None


def same_output(expected, actual):
    wanted = expected.rstrip("\n").split("\n")
    got = actual.rstrip("\n").split("\n")
    if len(wanted) != len(got):
        return False
    for w, g in zip(wanted, got):
        if w.endswith("...") or w.endswith("…"):
            if not g.startswith(w.rstrip(".…")):
                return False
        elif w.rstrip() != g.rstrip():
            return False
    return True


def prepare(scratch, source, programs):
    for folder in ("samples", "examples", "deploy", "tests/qemu-card/machines"):
        shutil.copytree(os.path.join(source, folder), os.path.join(scratch, folder))
    bin_dir = os.path.join(scratch, ".bin")
    os.makedirs(bin_dir)
    for inside in ("home", "tmp", "srv/bios"):
        os.makedirs(os.path.join(scratch, inside))
    for name, binary in programs.items():
        os.symlink(binary, os.path.join(bin_dir, name))
    # romsmith is the program on the virtual PC here, whose card keeps its
    # EPROM from one command to the next as a real card does.
    card = os.path.join(scratch, ".card-eprom.bin")
    subprocess.run([programs["romsmith-sim"], "--save-eprom", card, "--list"], stdout=subprocess.DEVNULL, check=True)
    with open(os.path.join(bin_dir, "romsmith"), "w") as f:
        f.write('#!/bin/sh\nexec "%s" --eprom "%s" --save-eprom "%s" "$@"\n' % (programs["romsmith-sim"], card, card))
    os.chmod(os.path.join(bin_dir, "romsmith"), 0o755)
    for built, name in (("build/src/sim", "romsmith-sim"), ("build/src/inspect", "romsmith-image"),
                        ("build/src/platform/linux", "romsmith"), ("build/src/cardserver", "romsmith-card"),
                        ("build/src/bootdisk", "romsmith-bootdisk")):
        os.makedirs(os.path.join(scratch, built), exist_ok=True)
        os.symlink(os.path.join(bin_dir, name), os.path.join(scratch, built, name))
    for name, how in PLACEHOLDERS.items():
        path = os.path.join(scratch, name)
        if how.startswith("!"):
            subprocess.run(how[1:], shell=True, cwd=scratch, env=environment(scratch),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(os.path.join(scratch, how), path)


def environment(scratch):
    env = dict(os.environ)
    env["PATH"] = os.path.join(scratch, ".bin") + os.pathsep + env.get("PATH", "")
    env["HOME"] = os.path.join(scratch, "home")
    env.pop("TMPDIR", None)
    return env


def run_document(document, blocks, source, programs, failures, skipped, ran):
    scratch = tempfile.mkdtemp(prefix="romsmith-docs-")
    try:
        prepare(scratch, source, programs)
        cwd = scratch
        for block in blocks:
            where = "%s:%d" % (document, block.line)
            if block.kind in ("toml", "yaml", "json") and block.name:
                with open(os.path.join(cwd, block.name), "w") as f:
                    f.write("\n".join(block.lines) + "\n")
                continue
            if block.kind != "sh":
                reason = exception_for(document, block.lines[0] if block.lines else "")
                if reason:
                    skipped.append((where, "a %s block" % (block.kind or "plain"), reason))
                elif block.kind in ("toml", "yaml", "json"):
                    pass  # an example of a format, not a file the commands use
                else:
                    failures.append("%s: a %s block that follows no command block: show the command that prints "
                                    "it, or add it to EXCEPTIONS with the reason" % (where, block.kind or "plain"))
                continue
            listed = commands(block)
            for index, (command, status) in enumerate(listed):
                reason = exception_for(document, command)
                if reason:
                    skipped.append((where, command.split("\n")[0], reason))
                    continue
                # cd is the shell's own: follow it for the commands after it.
                script = into_scratch(command, scratch) + "\n__status=$?\npwd > \"$__ROMSMITH_DOCS_PWD\"\nexit $__status\n"
                pwd_file = os.path.join(scratch, ".pwd")
                env = environment(scratch)
                env["__ROMSMITH_DOCS_PWD"] = pwd_file
                run = subprocess.run(["bash", "-c", script], cwd=cwd, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=120)
                output = out_of_scratch(run.stdout.decode("utf-8", "replace"), scratch)
                if os.path.exists(pwd_file):
                    with open(pwd_file) as f:
                        cwd = f.read().strip() or cwd
                ran.append((where, command.split("\n")[0]))
                if run.returncode != status:
                    failures.append("%s: `%s` ended with status %d, the document says %d%s:\n%s" % (
                        where, command.split("\n")[0], run.returncode, status,
                        "" if status else " (give '# exit status N' when it fails on purpose)", output))
                if block.output is not None and index == len(listed) - 1:
                    shown = "\n".join(block.output.lines)
                    if not same_output(shown, output):
                        failures.append("%s: `%s` prints\n%s\nwhere the document shows\n%s" % (
                            where, command.split("\n")[0], output, shown))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--program", action="append", default=[], help="NAME=PATH")
    args = parser.parse_args()
    programs = {name: os.path.abspath(path) for name, path in (item.split("=", 1) for item in args.program)}
    failures, skipped, ran = [], [], []
    for document in documents(args.source):
        with open(os.path.join(args.source, document), encoding="utf-8") as f:
            text = f.read()
        blocks = man_blocks(document, text) if document.endswith(".in") else markdown_blocks(document, text)
        run_document(document, blocks, args.source, programs, failures, skipped, ran)
    for where, command in ran:
        print("ran      %s  %s" % (where, command))
    for where, what, reason in skipped:
        print("skipped  %s  %s: %s" % (where, what, reason))
    for failure in failures:
        print("FAIL: " + failure)
    print("%d commands run, %d skipped with their reasons, %d failures" % (len(ran), len(skipped), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
