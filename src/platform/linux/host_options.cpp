/*
 * Holds the help text and splits the host's leading long options from the arguments meant for the
 * program. The parser copies nothing and reports no errors: it sets flags and gives the index at
 * which it stopped.
 */
#include "platform/linux/host_options.h"

#include <cstring>

namespace linuxhost {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be visible in this file alone.
const char* const HOST_USAGE =
    "Usage: romsmith [--help | --version] [--] [options] <filename>\n"
    "Writes a video BIOS image into the flash EPROM of a TARVO/Corvanta PCI card.\n"
    "Run it as root, with no kernel driver bound to the card.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Options (with '-' or '/'):\n"
    "    -h      display help information.\n"
    "    -v      be verbose.            (-v0 silent, -v2 byte count, -v3 checksum)\n"
    "    -a      update all of ROM (even if no difference).\n"
    "    -r      load raw file into ROM.\n"
    "    -d[D]   select device to program (eg. -d2)\n"
    "    -sSSVID set SubSystem Vendor ID (eg. -s0x7A7A).\n"
    "    -bSSBID set SubSystem Board ID  (eg. -b0x0100).\n"
    "    -mFREQ  Set maximum M-Clock value (MHz) (eg. -m83).\n"
    "    -&      write an image made for another card (after a warning)\n"
    "\n"
    "The file name comes last. A name that begins with '/' is taken for the file\n"
    "when it exists or holds a second '/' (/home/me/new.rom); otherwise it is an\n"
    "option (/a, /d2).\n"
    "\n"
    "Exit status: 0 the EPROM holds the image (written, or no page differed), or\n"
    "help; 1 a failure after the command line (the card keeps its old BIOS, or\n"
    "the messages say which pages failed); 2 a usage error (a bad option, a\n"
    "misplaced argument, a refused device number).\n";

HostOptions parseHostOptions(int argc, char** argv) {
    HostOptions options;
    int i = 1;
    for (; i < argc; ++i) {
        const char* argument = argv[i];
        // The "--" itself is skipped. For `romsmith -- --help` the index becomes 2 and help stays
        // false, so the program receives "--help" as its own argument.
        if (std::strcmp(argument, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(argument, "--help") == 0) {
            options.help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            options.version = true;
        } else {
            break;
        }
    }
    // When options use up the whole line, as in `romsmith --help`, this equals argc, so compare it
    // with argc before reading an argument there.
    options.firstProgramArgument = i;
    return options;
}

}  // namespace linuxhost
