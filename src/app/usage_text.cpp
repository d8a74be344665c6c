#include "app/usage_text.h"

namespace {

// Where an option's line is shown.
enum class ShownIn {
    Everywhere,    // the program's usage and a host's help
    HostHelpOnly,  // only a host's help
};

struct OptionHelp {
    const char* line;  // as the program's usage shows it, without its newline
    const char* note;  // what a host's help adds after it, or ""
    ShownIn shownIn;
};

const OptionHelp PROGRAM_OPTIONS[] = {
    {"    -h      display help information.", "", ShownIn::Everywhere},
    {"    -v      be verbose.", "            (-v0 silent, -v2 byte count, -v3 checksum)", ShownIn::Everywhere},
    {"    -a      update all of ROM (even if no difference).", "", ShownIn::Everywhere},
    {"    -r      load raw file into ROM.", "", ShownIn::Everywhere},
    {"    -d[D]   select device to program (eg. -d2)", "", ShownIn::Everywhere},
    {"    -sSSVID set SubSystem Vendor ID (eg. -s0x7A7A).", "", ShownIn::Everywhere},
    {"    -bSSBID set SubSystem Board ID  (eg. -b0x0100).", "", ShownIn::Everywhere},
    {"    -mFREQ  Set maximum M-Clock value (MHz) (eg. -m83).", "", ShownIn::Everywhere},
    {"    -&      write an image made for another card (after a warning)", "", ShownIn::HostHelpOnly},
};

}  // namespace

std::string programUsageText() {
    std::string text = "  Romsmith [options] <filename>\n";
    for (const OptionHelp& option : PROGRAM_OPTIONS) {
        if (option.shownIn == ShownIn::Everywhere) text += std::string(option.line) + "\n";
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
