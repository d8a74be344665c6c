/*
 * Defines the expected wording as strings built at start-up; the header's extern declarations give
 * these const objects external linkage, so other test files can link to them only while it is
 * included here.
 */
#include "support/program_texts.h"

const std::string kBannerText = "\nOrvane Romsmith (Version 0.7)\n\n";

const std::string kUsageText =
    "  Romsmith [options] <filename>\n"
    "    -h      display help information.\n"
    "    -v      be verbose.\n"
    "    -a      update all of ROM (even if no difference).\n"
    "    -r      load raw file into ROM.\n"
    "    -d[D]   select device to program (eg. -d2)\n"
    "    -sSSVID set SubSystem Vendor ID (eg. -s0x7A7A).\n"
    "    -bSSBID set SubSystem Board ID  (eg. -b0x0100).\n"
    "    -mFREQ  Set maximum M-Clock value (MHz) (eg. -m83).\n";

// Must stay below kUsageText, since objects in one file are initialised from top to bottom.
const std::string kHostUsageText =
    kUsageText + "romsmith: --help shows the host options too (--list, --slot, --save, --report and the rest)\n";

std::string argumentLabel(std::initializer_list<std::string> arguments) {
    std::string label;
    // An empty argument still shows: {"-d2", ""} gives "[-d2][]", while an empty list gives "".
    for (const auto& a : arguments) label += "[" + a + "]";
    return label;
}

const std::string kLastWordWritten =
    "romsmith: the card's EPROM now holds the new BIOS, read back whole: it is safe to switch off or reboot, and the "
    "card starts the new BIOS at its next reset\n";
// No newline ends it, as the program's line goes on after these words.
const std::string kLastWordFailed =
    "romsmith: the write FAILED: the card's EPROM does NOT hold the new BIOS; do NOT switch off or reboot (the card "
    "runs its old BIOS only until then): write again now as the lines above say";
