#include "app/usage_text.h"

namespace {

struct OptionHelp {
    const char* line;     // as the program's usage shows it, without its newline
    const char* note;     // what a host's help adds after it, or ""
    bool inProgramUsage;  // false for a line only a host's help shows
};

const OptionHelp PROGRAM_OPTIONS[] = {
    {"    -h      display help information.", "", true},
    {"    -v      be verbose.", "            (-v0 silent, -v2 byte count, -v3 checksum)", true},
    {"    -a      update all of ROM (even if no difference).", "", true},
    {"    -r      load raw file into ROM.", "", true},
    {"    -d[D]   select device to program (eg. -d2)", "", true},
    {"    -sSSVID set SubSystem Vendor ID (eg. -s0x7A7A).", "", true},
    {"    -bSSBID set SubSystem Board ID  (eg. -b0x0100).", "", true},
    {"    -mFREQ  Set maximum M-Clock value (MHz) (eg. -m83).", "", true},
    {"    -&      write an image made for another card (after a warning)", "", false},
};

}  // namespace

std::string programUsageText() {
    std::string text = "  Romsmith [options] <filename>\n";
    for (const OptionHelp& option : PROGRAM_OPTIONS) {
        if (option.inProgramUsage) text += std::string(option.line) + "\n";
    }
    return text;
}

std::string programOptionsHelp() {
    std::string text;
    for (const OptionHelp& option : PROGRAM_OPTIONS) {
        text += std::string(option.line) + option.note + "\n";
    }
    return text;
}
