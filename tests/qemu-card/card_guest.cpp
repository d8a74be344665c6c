/*
 * Boots one QEMU guest behind romsmith-card and gathers what came out of it. runCardGuest turns
 * the request into an init script, packs that script with the program and image into an initramfs,
 * and runs server and QEMU as one shell command. The guest answers only through "@@ key rest"
 * lines on its console, so binary results travel as base64 or hex and are decoded here. The
 * remaining functions read a finished CardGuestRun: its reports for configuration spaces, its
 * firmware log for the ROM verdict.
 */
#include "card_guest.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "guest_image.h"
#include "support/capture.h"
#include "support/file_contents.h"

namespace fs = std::filesystem;

namespace {

// The space after each word, the last one included, lets initScript join lists and the image name
// without separators; an empty list adds nothing.
std::string words(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& word : list) text += word + " ";
    return text;
}

// The options are the row's own words, joined by spaces; the image name is
// relative, as a leading '/' would start an option. Everything runs in /.
std::string initScript(const CardGuestRequest& request) {
    const bool runProgram = !request.image.empty() || !request.hostOptions.empty() || !request.options.empty();
    const std::string twin = R"SH(/romsmith --twin twin >/tmp/twin-out 2>/tmp/twin-err
echo "@@ twin exit=$?"
echo "@@ twin-stderr $(base64 -w 0 /tmp/twin-err)"
echo "@@ twin-tar $(tar -cf - twin | base64 -w 0)"
)SH";
    const std::string arguments = words(request.hostOptions) + words(request.options) +
                                  (request.image.empty() ? "" : "image.bin");
    // A pipeline's status is that of head, so the program's own goes through /tmp/status and the
    // last subshell exits with it again, where the "romsmith exit=" line picks it up. /tmp/err is
    // made empty because standard error went into the pipe.
    const std::string command =
        request.outputClosedEarly
            ? "{ /romsmith " + arguments + " 2>&1; echo $? >/tmp/status; } | head -c 10 >/tmp/out; : >/tmp/err; "
              "(exit $(cat /tmp/status))"
            : "/romsmith " + arguments + " >/tmp/out 2>/tmp/err";
    // The marks go to standard error as each page ends; three in a row show
    // the walk under way (no other line of the program holds "OOO").
    const std::string run = request.signalDuringWrite.empty()
                                ? command + "\n"
                                : command + " &\npid=$!\n"
                                            "until grep -q OOO /tmp/err || ! kill -0 $pid 2>/dev/null; do sleep 0.05; done\n"
                                            "kill -" + request.signalDuringWrite + " $pid\nwait $pid\n";
    // The exit line must directly follow the run, as any command between them would replace $?.
    // The second configuration dump comes after the program has ended, so it shows what the
    // program left behind.
    const std::string program = R"SH(start=$(cut -d' ' -f1 /proc/uptime)
)SH" + run + R"SH(echo "@@ romsmith exit=$?"
echo "@@ romsmith-uptime $start $(cut -d' ' -f1 /proc/uptime)"
dump after
echo "@@ romsmith-stdout $(base64 -w 0 /tmp/out)"
echo "@@ romsmith-stderr $(base64 -w 0 /tmp/err)"
)SH";
    // The exports stand unquoted in the for loop so that the guest's shell expands their globs; a
    // pattern that matches no file fails the -f test and reports nothing. Only the base name goes
    // into the key, so /a/x.bin comes back as file-x.bin.
    const std::string exports = R"SH(for f in )SH" + words(request.exports) +
                                R"SH(; do [ -f "$f" ] && echo "@@ file-$(basename $f) $(base64 -w 0 $f)"; done
)SH";
    // The first dump runs before the twin and the program, so "config-before" shows the devices as
    // the kernel left them. od -v writes repeated rows out in full and tr joins them, giving two
    // digits a byte on one line, the form guestConfig expects. "guest-done" comes last:
    // runCardGuest takes its absence as a failed run.
    return GUEST_INIT_PREAMBLE + std::string(R"SH(cd /
echo "@@ guest-up"
dump() { for d in /sys/bus/pci/devices/*; do echo "@@ config-$1-$(basename $d) $(od -An -tx1 -v $d/config | tr -d ' \n')"; done; }
dump before
)SH") + (request.twinFirst ? twin : "") + (runProgram ? program : "") +
           (request.exports.empty() ? "" : exports) + R"SH(echo "@@ guest-done"
poweroff -f
)SH";
}

// Keeps spaces and $ literal for the shell. The text must not contain a single quote, which would
// end the quoting.
std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

// An early return leaves skipReason or failure to explain it and the later fields at their
// defaults, so callers look at those two before reading reports.
CardGuestRun runCardGuest(const CardGuestRequest& request) {
    CardGuestRun run;
    const std::string kernel = guestKernel(KERNEL_SCRIPT, &run.skipReason, &run.failure);
    if (kernel.empty()) {
        return run;
    }
    run.work = makeTempDir();
    const std::string staging = run.work + "/staging";
    if (!stageGuestBase(staging, initScript(request), &run.failure)) {
        return run;
    }
    if (!stageProgram(ROMSMITH_PROGRAM, staging, "romsmith")) {
        run.failure = "cannot stage " ROMSMITH_PROGRAM;
        return run;
    }
    // The fixed name at the root matches the relative "image.bin" that the init script passes
    // after its cd /. The copy has to be made before the staging directory is packed.
    if (!request.image.empty()) {
        fs::copy_file(request.image, staging + "/image.bin");
    }
    const std::string initramfs = run.work + "/initramfs.cpio";
    if (!packInitramfs(staging, initramfs, &run.failure)) {
        return run;
    }

    std::string server = shellQuoted(CARD_SERVER_PROGRAM) + " --machine " + shellQuoted(request.machine);
    if (!request.startingEprom.empty()) server += " --eprom " + shellQuoted(request.startingEprom);
    server += " --save-eprom " + shellQuoted(run.work + "/eprom.bin") + " --report " + shellQuoted(run.work + "/report.json");
    // The processor CTest gave this test; without one romsmith-card picks its own.
    run.processor = request.placementLeftAlone ? -1 : guestProcessor();
    if (request.placementLeftAlone) {
        server += " --processor any";
    } else if (run.processor >= 0) {
        server += " --processor " + std::to_string(run.processor);
    }
    if (request.trace) {
        run.tracePath = run.work + "/trace.txt";
        server += " --trace " + shellQuoted(run.tracePath);
    }
    // Software emulation (KVM guests hang on these machines); the guest's RAM
    // in a memfd, which the proxy device hands to the server; SeaBIOS's
    // debug port (0x402) into a file.
    const std::string qemu =
        " -- qemu-system-x86_64 -accel tcg -nographic -no-reboot -m 256 -nic none -vga none"
        " -machine pc,memory-backend=ram -object memory-backend-memfd,id=ram,size=256M,share=on"
        " -chardev file,id=firmware,path=" + shellQuoted(run.work + "/firmware.log") +
        " -device isa-debugcon,iobase=0x402,chardev=firmware"
        " -kernel " + shellQuoted(kernel) + " -initrd " + shellQuoted(initramfs) +
        " -append 'console=ttyS0 quiet panic=-1'" +
        std::string(request.secondDisplay ? " -device VGA,addr=02.0,romfile=" : "");
    // After 240 seconds timeout ends the command with status 124, so a guest that hangs becomes a
    // failure below instead of blocking the test. The redirections keep the guest's console apart
    // from the server's messages.
    const std::string command = "timeout 240 " + server + qemu + " </dev/null >" + shellQuoted(run.work + "/console") +
                                " 2>" + shellQuoted(run.work + "/server.err");
    std::string ignored;
    run.serverStatus = runCommand(command, &ignored);
    run.console = readText(run.work + "/console");
    run.firmwareLog = readText(run.work + "/firmware.log");
    run.serverErr = readText(run.work + "/server.err");
    run.reports = consoleReports(run.console);
    run.eprom = readBytes(run.work + "/eprom.bin");
    run.reportJson = readText(run.work + "/report.json");
    const std::string prefix = "file-";
    // The script's "file-" keys become plain file names: file-x.bin is stored as
    // exported["x.bin"], decoded to bytes.
    for (const auto& [key, value] : run.reports) {
        if (key.rfind(prefix, 0) == 0) {
            const std::string bytes = decodeBase64(value);
            run.exported[key.substr(prefix.size())].assign(bytes.begin(), bytes.end());
        }
    }
    // twinDir is set only once the archive has unpacked; otherwise it stays empty.
    if (request.twinFirst && run.reports.count("twin-tar") != 0) {
        const std::string tar = run.work + "/twin.tar";
        std::ofstream(tar, std::ios::binary) << decodeBase64(run.reports.at("twin-tar"));
        std::string ignored;
        if (runCommand("tar -xf " + shellQuoted(tar) + " -C " + shellQuoted(run.work), &ignored) == 0) {
            run.twinDir = run.work + "/twin";
        }
    }
    // Judged last, so a failed run still carries its logs and reports. Both tests are needed: the
    // server can end with status 0 although the guest's script never reached its last line.
    if (run.serverStatus != 0 || run.reports.count("guest-done") == 0) {
        run.failure = "the guest did not run (romsmith-card status " + std::to_string(run.serverStatus) +
                      "):\n" + run.serverErr + "\n" + run.console;
    }
    return run;
}

// Takes 512 hex digits, 256 bytes, or nothing: a shorter or longer dump gives an empty vector,
// never a partial one. For "before" and slot 0000:00:05.0 the key is config-before-0000:00:05.0.
std::vector<std::uint8_t> guestConfig(const CardGuestRun& run, const std::string& when, const std::string& slot) {
    auto found = run.reports.find("config-" + when + "-" + slot);
    std::vector<std::uint8_t> bytes;
    if (found == run.reports.end() || found->second.size() != 512) {
        return bytes;
    }
    for (std::size_t i = 0; i < 512; i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(found->second.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A full configuration gives 128 digits; an empty one, as guestConfig returns for a missing slot,
// gives "".
std::string reportedConfig(const std::vector<std::uint8_t>& config) {
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < 64 && i < config.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", config[i]);
        text += digits;
    }
    return text;
}

// Follows the order of the reports map, so the slots come sorted by their text. A slot is listed
// even if its dump has the wrong length and guestConfig returns nothing for it.
std::vector<std::string> guestSlots(const CardGuestRun& run) {
    std::vector<std::string> slots;
    const std::string prefix = "config-before-";
    for (const auto& [key, value] : run.reports) {
        if (key.rfind(prefix, 0) == 0) slots.push_back(key.substr(prefix.size()));
    }
    return slots;
}

// The marker includes its newline, so the search ends at the start of the next line. If the log
// stops within that line, the rest of the log is taken.
std::string vgaRomVerdict(const CardGuestRun& run) {
    const std::string scan = "Scan for VGA option rom\n";
    const std::size_t at = run.firmwareLog.find(scan);
    if (at == std::string::npos) return "";
    const std::size_t from = at + scan.size();
    return trimmedText(run.firmwareLog.substr(from, run.firmwareLog.find('\n', from) - from));
}
