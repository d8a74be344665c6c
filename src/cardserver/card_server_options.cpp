#include "cardserver/card_server_options.h"

#include <cstdlib>

#include "common/long_option.h"

namespace cardserver {

const char* const CARD_SERVER_USAGE =
    "Usage: romsmith-card [OPTIONS] -- QEMU-COMMAND [QEMU ARGUMENTS...]\n"
    "Serves PCI functions of a virtual PC's machine (a card, its companion chip)\n"
    "to a QEMU virtual machine through QEMU's proxy PCI device, one socket per\n"
    "function, and starts QEMU with one -device x-pci-proxy-dev per function\n"
    "added to its command line. It ends when QEMU does.\n"
    "\n"
    "  --machine FILE     the machine description (TOML); default: the built-in\n"
    "                     machine, one Corvanta KA with a version 1.0 BIOS\n"
    "  --eprom FILE       starting contents of the first supported card's EPROM\n"
    "  --function BB:DD.F serve this function of the machine (repeatable); default:\n"
    "                     the first supported card and every function of its device\n"
    "  --guest-slot DD    the guest's PCI device number (hexadecimal) of the first\n"
    "                     served device; the next device takes the next number; the\n"
    "                     function numbers stay (default 05)\n"
    "  --processor N|any  the host processor on which QEMU's first virtual\n"
    "                     processor and the server run together, so that each\n"
    "                     access of the guest is a cheap hand-over between them;\n"
    "                     default: the processor the server runs on when QEMU\n"
    "                     starts; any: leave both to the scheduler\n"
    "  --save-eprom FILE  at the end, write the 64 KB EPROM of the card the guest\n"
    "                     opened (else of the first served card)\n"
    "  --trace FILE       at the end, write every access the guest made\n"
    "  --report FILE      at the end, write a JSON report: time, each device's\n"
    "                     configuration before and after, flash counters\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "\n"
    "The EPROM's write cycles and byte-load time run on the host's clock. Exit\n"
    "status: 0 when QEMU ended and exited with 0; 1 after a malformed message, a\n"
    "connection lost inside a message or a QEMU that failed; 2 for a bad option\n"
    "or a file that cannot be read or written; 3 when the machine's power cut\n"
    "stopped the card. The files are written in every case that got past the\n"
    "options.\n";

namespace {

// Reads the number as hexadecimal: "1f" gives 31 and passes, "20" gives 32 and is refused, as is
// text with anything left over after the digits. `device` changes only on success, so the default
// survives a bad value.
bool parseGuestDevice(const std::string& text, unsigned& device) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || *end != '\0' || value > 0x1F) return false;
    device = static_cast<unsigned>(value);
    return true;
}

}  // namespace

bool parseCardServerOptions(int argc, char** argv, CardServerOptions& options, std::string& error) {
    // Our own options are taken out; the rest goes to the runner's parser.
    std::vector<char*> rest{argv[0]};
    int i = 1;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        if (std::string(argv[i]) == "-h") {  // as in romsmith-image and romsmith-bootdisk
            options.help = true;
            continue;
        }
        std::string value;
        int taken = cli::matchValueOption("--function", argc, argv, i, value);
        if (taken > 0) {
            sim::PciSlot slot;
            if (!sim::parseSlot(value, slot)) {
                error = "--function " + value + ": BB:DD.F is wanted";
                return false;
            }
            options.functions.push_back(slot);
            continue;
        }
        if (taken == 0) {
            taken = cli::matchValueOption("--guest-slot", argc, argv, i, value);
            if (taken > 0 && !parseGuestDevice(value, options.guestDevice)) {
                error = "--guest-slot " + value + ": a device number 00 to 1f is wanted";
                return false;
            }
        }
        if (taken == 0) {
            taken = cli::matchValueOption("--processor", argc, argv, i, value);
            if (taken > 0 && !parseProcessorPlacement(value, options.processors)) {
                error = "--processor " + value + ": a processor number of this machine or any is wanted";
                return false;
            }
        }
        if (taken < 0) {
            error = std::string("option ") + argv[i] + " needs a value";
            return false;
        }
        if (taken == 0) rest.push_back(argv[i]);
    }
    for (; i < argc; ++i) rest.push_back(argv[i]);
    sim::RunnerCommandLine line;
    if (!sim::parseRunnerCommandLine(static_cast<int>(rest.size()), rest.data(), "romsmith-card", nullptr, line,
                                     error)) {
        return false;
    }
    options.files = line.files;
    options.help = options.help || line.help;
    options.version = line.version;
    options.qemuCommand = line.rest;
    if (!options.help && !options.version && options.qemuCommand.empty()) {
        error = "no QEMU command: give it after -- (see romsmith-card --help)";
        return false;
    }
    return true;
}

}  // namespace cardserver
