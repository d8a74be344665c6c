/*
 * Walks the command line once, filling the options and returning the text of the first error, or
 * an empty string when the arguments are acceptable. An unknown option or a missing output name
 * ends the walk at once. The rules on the number of files wait until after the loop, because files
 * and options may come in any order.
 */
#include "inspect/inspector_options.h"

#include <cstring>

namespace {

constexpr const char* FIX_OPTION = "--fix-checksum";

}  // namespace

std::string parseInspectorOptions(int argc, char** argv, InspectorOptions& options) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument count as file names, and so does everything after "--",
        // including a second "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == FIX_OPTION) {
            if (i + 1 >= argc) return "--fix-checksum needs the name of the file to write";
            // Advancing i consumes the next argument as the name whatever it looks like, so the
            // loop does not see it as an option or an input file.
            options.fixChecksumPath = argv[++i];
            // An empty name has to be refused here, because an empty fixChecksumPath stands for
            // "option not given" in the check after the loop.
            if (options.fixChecksumPath.empty()) return "--fix-checksum needs the name of the file to write";
        } else if (arg.rfind(std::string(FIX_OPTION) + "=", 0) == 0) {
            // The extra 1 skips the equals sign: "--fix-checksum=out.rom" yields "out.rom".
            options.fixChecksumPath = arg.substr(std::strlen(FIX_OPTION) + 1);
            if (options.fixChecksumPath.empty()) return "--fix-checksum needs the name of the file to write";
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    // Help and version need no file, but an error met in the loop still comes first: "--help
    // --bad" reports the unknown option.
    if (options.help || options.version) return "";
    if (options.files.empty()) return "no image file given";
    if (!options.fixChecksumPath.empty() && options.files.size() != 1) return "--fix-checksum takes exactly one image file";
    return "";
}

// The adjacent literals join into one string with static lifetime, so the caller must not free it.
const char* inspectorUsage() {
    return "Usage: romsmith-image [--json] [--fix-checksum OUT] FILE...\n"
           "Shows what romsmith reads in each BIOS image FILE and whether the image\n"
           "passes romsmith's checks, before anything touches a card.\n"
           "\n"
           "  --json              print the report as JSON\n"
           "  --fix-checksum OUT  write a copy of FILE (one only) to OUT whose checksum\n"
           "                      byte makes it pass romsmith's check; FILE is not changed\n"
           "  -h, --help          show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "Exit status: 0 when every FILE passes romsmith's checks (with --fix-checksum:\n"
           "when the copy was written and passes), 1 otherwise, 2 for a usage error.\n";
}
