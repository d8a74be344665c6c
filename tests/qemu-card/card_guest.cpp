#include "card_guest.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "guest_image.h"
#include "support/capture.h"

namespace fs = std::filesystem;

namespace {

// The options are the row's own words, joined by spaces; the image name is
// relative, as a leading '/' would start an option.
std::string initScript(const std::vector<std::string>& options, bool runProgram) {
    std::string words;
    for (const std::string& option : options) words += option + " ";
    const std::string program = R"SH(start=$(cut -d' ' -f1 /proc/uptime)
cd / && /romsmith )SH" + words + R"SH(image.bin >/tmp/out 2>/tmp/err
echo "@@ romsmith exit=$?"
echo "@@ romsmith-uptime $start $(cut -d' ' -f1 /proc/uptime)"
dump after
echo "@@ romsmith-stdout $(base64 -w 0 /tmp/out)"
echo "@@ romsmith-stderr $(base64 -w 0 /tmp/err)"
)SH";
    return GUEST_INIT_PREAMBLE + std::string(R"SH(echo "@@ guest-up"
dump() { for d in /sys/bus/pci/devices/*; do echo "@@ config-$1-$(basename $d) $(od -An -tx1 -v $d/config | tr -d ' \n')"; done; }
dump before
)SH") + (runProgram ? program : "") + R"SH(echo "@@ guest-done"
poweroff -f
)SH";
}

std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

CardGuestRun runCardGuest(const CardGuestRequest& request) {
    CardGuestRun run;
    const std::string kernel = guestKernel(KERNEL_SCRIPT, &run.skipReason, &run.failure);
    if (kernel.empty()) {
        return run;
    }
    run.work = makeTempDir();
    const std::string staging = run.work + "/staging";
    const bool runProgram = !request.image.empty();
    if (!stageGuestBase(staging, initScript(request.options, runProgram), &run.failure)) {
        return run;
    }
    if (runProgram) {
        if (!stageProgram(ROMSMITH_PROGRAM, staging, "romsmith")) {
            run.failure = "cannot stage " ROMSMITH_PROGRAM;
            return run;
        }
        fs::copy_file(request.image, staging + "/image.bin");
    }
    const std::string initramfs = run.work + "/initramfs.cpio";
    if (!packInitramfs(staging, initramfs, &run.failure)) {
        return run;
    }

    std::string server = shellQuoted(CARD_SERVER_PROGRAM) + " --machine " + shellQuoted(request.machine);
    if (!request.startingEprom.empty()) server += " --eprom " + shellQuoted(request.startingEprom);
    server += " --save-eprom " + shellQuoted(run.work + "/eprom.bin") + " --report " + shellQuoted(run.work + "/report.json");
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
    const std::string pinned = request.processor >= 0 ? "taskset -c " + std::to_string(request.processor) + " " : "";
    const std::string command = "timeout 240 " + pinned + server + qemu + " </dev/null >" + shellQuoted(run.work + "/console") +
                                " 2>" + shellQuoted(run.work + "/server.err");
    std::string ignored;
    run.serverStatus = runCommand(command, &ignored);
    run.console = readText(run.work + "/console");
    run.firmwareLog = readText(run.work + "/firmware.log");
    run.serverErr = readText(run.work + "/server.err");
    run.reports = consoleReports(run.console);
    run.eprom = readBytes(run.work + "/eprom.bin");
    run.reportJson = readText(run.work + "/report.json");
    if (run.serverStatus != 0 || run.reports.count("guest-done") == 0) {
        run.failure = "the guest did not run (romsmith-card status " + std::to_string(run.serverStatus) +
                      "):\n" + run.serverErr + "\n" + run.console;
    }
    return run;
}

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

std::vector<std::string> guestSlots(const CardGuestRun& run) {
    std::vector<std::string> slots;
    const std::string prefix = "config-before-";
    for (const auto& [key, value] : run.reports) {
        if (key.rfind(prefix, 0) == 0) slots.push_back(key.substr(prefix.size()));
    }
    return slots;
}

std::string vgaRomVerdict(const CardGuestRun& run) {
    const std::string scan = "Scan for VGA option rom\n";
    const std::size_t at = run.firmwareLog.find(scan);
    if (at == std::string::npos) return "";
    const std::size_t from = at + scan.size();
    return trimmedText(run.firmwareLog.substr(from, run.firmwareLog.find('\n', from) - from));
}
