#include "bootdisk/tool/bootdisk_options.h"

#include <cstdlib>
#include <cstring>

namespace bootdisk {

const char* const BOOTDISK_USAGE =
    "Usage: romsmith-bootdisk IMAGE [--] [ROMSMITH OPTIONS] -o FILE [--floppy]\n"
    "                         [--unattended | --network]\n"
    "       romsmith-bootdisk --extract DISK DIR\n"
    "Writes a disk image that boots a PC's own (legacy BIOS) firmware and runs romsmith\n"
    "there with IMAGE and the options given, as 'romsmith OPTIONS NAME' with NAME the\n"
    "image's file name. Write FILE to a USB stick (dd) or, made --floppy, to a floppy,\n"
    "and boot from it.\n"
    "\n"
    "  -o FILE            the disk image to write (a new file)\n"
    "  --floppy           a 1.44 MB floppy image (80 cylinders, 2 heads, 18 sectors)\n"
    "  --unattended       run without asking: no list of the cards and no Y first\n"
    "  --network          for a PC that boots the disk over the network (iSCSI): no\n"
    "                     question and no key; after the run the PC restarts, and a\n"
    "                     disk that has run boots on to the PC's own disk\n"
    "  --debug-exit PORT  end the run by writing its exit status to this I/O port\n"
    "                     (QEMU's isa-debug-exit device; for tests, never on a real PC)\n"
    "  --debug-chs        read and write the disk as on a firmware without the extended\n"
    "                     disk services (CHS transfers; for tests)\n"
    "  --extract DISK DIR after a run: the EPROM's backup (backup.bin), the run's\n"
    "                     report (report.json) and the console log (console.log)\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "\n"
    "The ROMSMITH OPTIONS are those of romsmith (-a, -d1, -r, -s, -b, -m, -&, -v) and\n"
    "its --slot SLOT, --flash-part NAME, --verify and --dry-run; after \"--\" every word\n"
    "goes to romsmith, also one that looks like -o. A command or an image that romsmith\n"
    "would refuse at boot makes no disk.\n";

namespace {

// Advances the caller's i onto the value, so the loop's own step then passes it. The value is not
// inspected: "-o --help" makes --help the output name.
bool takeValue(int argc, char** argv, int& i, std::string& value, std::string& error) {
    if (i + 1 >= argc) {
        error = std::string(argv[i]) + " needs a value";
        return false;
    }
    value = argv[++i];
    return true;
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: 0x500 gives 1280 and 010 gives 8.
// Trailing characters show up at *end, and -1 wraps to a huge value that the range test refuses.
// Port 0 is refused too, being the field's value when the option is absent.
bool readPort(const std::string& text, std::uint32_t& port, std::string& error) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || value == 0 || value > 0xffff) {
        error = "--debug-exit needs an I/O port from 1 to 0xffff, not '" + text + "'";
        return false;
    }
    port = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

bool parseBootdiskOptions(int argc, char** argv, BootdiskOptions& options, std::string& error) {
    bool programOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (programOnly) {
            options.programOptions.push_back(argument);
        } else if (argument == "--") {
            if (options.image.empty()) {
                error = "the image comes before \"--\"";
                return false;
            }
            programOnly = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "-o") {
            if (!takeValue(argc, argv, i, options.output, error)) return false;
        } else if (argument == "--unattended") {
            options.unattended = true;
        } else if (argument == "--floppy") {
            options.floppy = true;
        } else if (argument == "--debug-chs") {
            options.debugChs = true;
        } else if (argument == "--network") {
            options.network = true;
        } else if (argument == "--debug-exit") {
            std::string port;
            if (!takeValue(argc, argv, i, port, error) || !readPort(port, options.debugExitPort, error)) return false;
        } else if (argument == "--extract") {
            if (i + 2 >= argc) {
                error = "--extract needs a disk and a directory";
                return false;
            }
            options.extractDisk = argv[++i];
            options.extractDirectory = argv[++i];
        } else if (options.image.empty()) {
            if (argument.size() > 1 && argument[0] == '-') {
                error = "unknown option '" + argument + "' (the image comes first, then romsmith's options)";
                return false;
            }
            options.image = argument;
        } else {
            options.programOptions.push_back(argument);
        }
    }
    if (options.help || options.version) return true;
    if (!options.extractDisk.empty()) {
        if (!options.image.empty() || !options.output.empty()) {
            error = "--extract takes only the disk and the directory";
            return false;
        }
        return true;
    }
    if (options.image.empty()) {
        error = "no image given";
        return false;
    }
    if (options.output.empty()) {
        error = "no disk image to write (-o FILE)";
        return false;
    }
    return true;
}

}  // namespace bootdisk
