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
  EXCEPTIONS below with the reason and the test that covers it (a CTest
  label that has tests, or a script that .ci/run runs); nothing is skipped
  silently, and an entry that matches nothing fails the test.
- QEMU (`qemu-system-x86_64`, also when romsmith-card starts it) builds the
  machine of the command line and quits before the guest runs.

The commands run in a scratch folder laid out like the source tree (samples/,
examples/, deploy/, tests/qemu-card/machines/, build/src/.../the programs),
with HOME inside it and the placeholder files of PLACEHOLDERS made. `romsmith`
runs as `romsmith-sim` with the same arguments: the virtual PC stands in for
a real one, with the same messages, and its card keeps its EPROM from one
command of a document to the next.
"""

import argparse
import fnmatch
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# Commands and blocks that are not run here, each with the reason and the
# test that runs it instead: "label NAME", the tests of that CTest label
# (there must be some), or "ci FILE", a script that .ci/run runs (it must
# name it, and every script of the command). None: nothing on this machine
# can run it (a real PC's hardware, a USB stick, a drawing). A pattern is a
# regular expression searched in the command (or, for a block, in its first
# line), within the documents named (a glob of their paths); an entry that
# matches nothing is an error, so that none outlives its command.
EXCEPTIONS = [
    ("*", r"^bash scripts/setup-debian\.sh", "installs Debian packages onto this machine",
     "ci scripts/setup-debian.sh"),
    ("*", r"^cmake --preset ", "builds the tree and runs the suite that runs this test",
     "ci scripts/build-and-test.sh"),
    ("*", r"^bash scripts/fuzz\.sh", "fuzzes for a minute with clang", "ci scripts/fuzz.sh"),
    ("*", r"^bash scripts/make-samples\.sh", "writes the samples of the source tree; CI checks that they come out "
     "as they are", "ci scripts/make-samples.sh"),
    ("*", r"^bash bench/|^build/bench/", "a benchmark: minutes of CPU, no result to compare", None),
    ("*", r"^cmake --build build && \(cd build && cpack", "builds the tree and the package", "label package"),
    ("*", r"^dpkg -i ", "installs the package onto this machine; the package tests unpack it instead", "label package"),
    ("*", r"^romsmith --twin|romsmith --twin ", "reads a real PC's sysfs; a QEMU guest makes a twin and rehearses on it",
     "label qemu-card"),
    ("*", r"^lspci ", "needs the user's card on a real PCI bus", None),
    ("*", r"^(sudo )?dd ", "writes a USB stick or reads one back; the disk image is booted in QEMU instead",
     "label bootdisk"),
    ("docs/bootdisk.md", r"^romsmith-bootdisk IMAGE \[--\]", "the command's synopsis, not a command to run", None),
    ("*", r"romsmith-bootdisk --extract after\.img|romsmith-bootdisk run1/backup\.bin",
     "needs the disk of a run on a PC; one is extracted from a QEMU boot", "label bootdisk"),
    ("*", r"^ansible-playbook ", "rolls out to the PCs of an inventory; flash.yml runs on virtual PCs instead",
     "label fleet"),
    ("docs/fleet.md", r"^romsmith roll-out; backups below", "the closing table of a roll-out", "label fleet"),
    ("docs/fleet.md", r"^1 host: [0-9.]+ s \(median of ", "a benchmark's figures as measured on a busy machine; "
     "they vary", None),
    ("docs/linux.md", r"^echo 0000:01:00\.0 > /sys/bus/pci/drivers/", "unbinds a kernel driver of a real PC", None),
    ("docs/linux.md", r"^romsmith: 0000:01:00\.0: not running as root",
     "the Linux host's refusals on a real PC; each is held against a faked sysfs", "label linux"),
    ("docs/architecture.md", r"^ src/programs  \(entry points", "a drawing of the layers, no program's output", None),
]

# QEMU as a document's command line starts it (romsmith-card starts it with
# its own devices added), stopped before its processor runs and told to quit:
# every device, slot and memory backend of the line is built, and the guest
# system of the user's, a placeholder disk here, never boots.
QEMU_STAND_IN = ('#!/bin/sh\necho quit | exec %s "$@" -S -display none -monitor stdio >/dev/null\n')
QEMU = "qemu-system-x86_64"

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
    "my-rescue-system.qcow2": "!qemu-img create -q -f qcow2 my-rescue-system.qcow2 64M",
    "card-and-companion.toml": "tests/qemu-card/machines/card-and-companion.toml",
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


def exception_for(document, text, used):
    """The reason and the runner of the first entry of EXCEPTIONS for the
    command, or None; used collects the entries that matched."""
    for entry in EXCEPTIONS:
        pattern_document, pattern, reason, runner = entry
        if fnmatch.fnmatch(document, pattern_document) and re.search(pattern, text):
            used.append((entry, text))
            return reason + ("; " + runner_text(runner) if runner else "")
    return None


def runner_text(runner):
    kind, name = runner.split(" ", 1)
    return "the %s label covers it" % name if kind == "label" else ".ci/run runs %s" % name


def runner_problems(source, build_dir, used):
    """Why an entry of EXCEPTIONS does not hold: it matched nothing, or the
    test it names does not run."""
    problems = []
    with open(os.path.join(source, ".ci", "run")) as f:
        ci = f.read()
    labels = {}
    for entry in EXCEPTIONS:
        texts = [text for matched, text in used if matched is entry]
        if not texts:
            problems.append("EXCEPTIONS entry %r of %s matches no command or block: remove it" % (entry[1], entry[0]))
        if not entry[3]:
            continue
        kind, name = entry[3].split(" ", 1)
        if kind == "ci":
            for text in texts:
                for script in sorted(set([name] + re.findall(r"\bscripts/[\w.-]+\.sh", text))):
                    if not re.search(r"\bbash %s\b" % re.escape(script), ci):
                        problems.append("%s (for `%s`) is not run by .ci/run" % (script, text))
        elif build_dir:
            if name not in labels:
                listed = subprocess.run(["ctest", "--test-dir", build_dir, "-N", "-L", "^%s$" % name],
                                        capture_output=True, text=True)
                found = re.search(r"Total Tests: (\d+)", listed.stdout)
                labels[name] = int(found.group(1)) if found else 0
            if labels[name] == 0:
                problems.append("EXCEPTIONS entry %r names the label %s, which has no test" % (entry[1], name))
    return problems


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
    if shutil.which(QEMU):
        with open(os.path.join(bin_dir, QEMU), "w") as f:
            f.write(QEMU_STAND_IN % shlex.quote(shutil.which(QEMU)))
        os.chmod(os.path.join(bin_dir, QEMU), 0o755)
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


def run_document(document, blocks, source, programs, failures, skipped, ran, used):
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
                reason = exception_for(document, block.lines[0] if block.lines else "", used)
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
                reason = exception_for(document, command, used)
                if not reason and re.search(r"\b%s\b" % QEMU, command) and not shutil.which(QEMU):
                    reason = "%s is not installed here (scripts/setup-debian.sh installs it)" % QEMU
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
    parser.add_argument("--build-dir", help="the build whose CTest labels EXCEPTIONS names")
    args = parser.parse_args()
    programs = {name: os.path.abspath(path) for name, path in (item.split("=", 1) for item in args.program)}
    failures, skipped, ran, used = [], [], [], []
    for document in documents(args.source):
        with open(os.path.join(args.source, document), encoding="utf-8") as f:
            text = f.read()
        blocks = man_blocks(document, text) if document.endswith(".in") else markdown_blocks(document, text)
        run_document(document, blocks, args.source, programs, failures, skipped, ran, used)
    failures += runner_problems(args.source, args.build_dir, used)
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
