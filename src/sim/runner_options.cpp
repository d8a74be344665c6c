/*
 * Turns romsmith-sim's command line into RunnerOptions in two passes. parseRunnerOptions reads the
 * leading long options and stores everything after them as programArguments.
 * takeProgramHostOptions then searches those arguments for host options and --report, and keeps
 * what is left for the program, so it must run second. Both passes write into the same host and
 * reportPath fields, and either one returns false with `error` set when it refuses something.
 */
#include "sim/runner_options.h"

#include <cstring>

namespace sim {

// Printed as it stands. It repeats facts that other code decides, such as the 65536-byte EPROM
// limit and the exit statuses 2 and 3, so a change there needs one here.
const char* const RUNNER_USAGE =
    "Usage: romsmith-sim [OPTIONS] [--] [ROMSMITH ARGUMENTS...]\n"
    "Runs romsmith on a virtual PC: a PCI BIOS, a DPMI host and a card with its\n"
    "flash EPROM, so that a flash can be rehearsed before it touches a real card.\n"
    "Standard output, standard error and the exit status are the program's own.\n"
    "\n"
    "  --machine FILE     the machine description (TOML); default: the built-in\n"
    "                     machine, one Corvanta KA at 01:00.0 with a version 1.0 BIOS\n"
    "  --eprom FILE       starting contents of the first supported card's EPROM\n"
    "                     (at most 65536 bytes; a shorter file is padded with 0xFF)\n"
    "  --save-eprom FILE  after the run, write the 64 KB EPROM of the card the run\n"
    "                     opened (else of the first supported card)\n"
    "  --trace FILE       write every host call and device access of the run\n"
    "  --report FILE      after the run, write a JSON report: virtual time, each\n"
    "                     device's configuration before and after, flash counters,\n"
    "                     and the run's outcome, card, pages and backup as romsmith's\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "  --list             list the supported cards (index = the -d number); read only\n"
    "  --json             with --list: the list as JSON\n"
    "  --save FILE        with -dN: write the card's whole 64 KB EPROM into FILE (a new file)\n"
    "  --backup-dir DIR   keep a backup of the EPROM in DIR before the first store, and\n"
    "                     look there for the board's identity when the EPROM's BIOS is damaged\n"
    "  --no-backup        no backup (the default without --backup-dir)\n"
    "  --verify           compare the card's EPROM with the image, write nothing\n"
    "  --dry-run          the whole run, the pages compared instead of written\n"
    "\n"
    "The first argument that is none of these, or everything after --, goes to\n"
    "romsmith, where romsmith's host options and --report are taken as above\n"
    "wherever they stand before the image's file name, so a command for the real\n"
    "romsmith runs unchanged. Exit status: the program's, as on a real PC: 0 when\n"
    "the EPROM holds the image (written, or no page differed) or after help, 1 for\n"
    "a failure after the command line, 2 for a usage error (a bad option, a\n"
    "misplaced argument, a refused value, several cards and no -d); also 2 for a\n"
    "bad option of the runner's own or a file it cannot read or write (the\n"
    "program is then not run);\n"
    "3 when the virtual PC's power cut (a machine fault) stopped the program.\n";

// Both passes use this one set, so a host option is judged by the same settings before and after
// the program's arguments begin.
const hostopts::HostOptionSet RUNNER_HOST_OPTIONS{false, false, false};

namespace {

// Ties an option's name to the RunnerOptions string that receives its value, so a new file option
// needs a row in the table and no new branch in the parser.
struct FileOption {
    const char* name;
    std::string RunnerOptions::*field;
};

const FileOption kFileOptions[] = {
    {"--machine", &RunnerOptions::machinePath},
    {"--eprom", &RunnerOptions::epromPath},
    {"--save-eprom", &RunnerOptions::saveEpromPath},
    {"--trace", &RunnerOptions::tracePath},
    {"--report", &RunnerOptions::reportPath},
};

int matchFileOption(const FileOption& option, int argc, char** argv, int& i, RunnerOptions& options) {
    return hostopts::matchValueOption(option.name, argc, argv, i, options.*option.field);
}

}  // namespace

// --help and --version only set a flag and the reading goes on, so an unknown option after --help
// still fails the parse. An argument that does not begin with "--", such as -d0 or a file name,
// ends the runner's options and becomes the program's first argument.
bool parseRunnerOptions(int argc, char** argv, RunnerOptions& options, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--") {
            ++i;
            break;
        }
        if (argument == "--help") {
            options.help = true;
            continue;
        }
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0) break;
        int matched = 0;
        for (const auto& option : kFileOptions) {
            // A result of 0 means that this row does not fit; anything else, a missing value
            // included, settles the argument and ends the search.
            matched = matchFileOption(option, argc, argv, i, options);
            if (matched != 0) break;
        }
        if (matched < 0) {
            // The copy in `argument` still holds the option itself, whatever the matcher did to i.
            // Cutting at '=' leaves only the name: --eprom=x would be shown as --eprom.
            error = "option " + argument.substr(0, argument.find('=')) + " needs a file name";
            return false;
        }
        if (matched == 0) {
            // Asked only when no file option matched. A refusal here returns without touching
            // `error`, which keeps the matcher's own message.
            matched = hostopts::matchHostOption(argc, argv, i, RUNNER_HOST_OPTIONS, options.host, error);
            if (matched < 0) return false;
        }
        if (matched == 0) {
            error = "unknown option " + argument + " (see romsmith-sim --help)";
            return false;
        }
    }
    // i stands on the first argument not consumed. For {romsmith-sim, --help, --, -d0} the "--" at
    // 2 moves i to 3, so the program gets {-d0}; when the options use up everything, the list is
    // empty.
    options.programArguments.assign(argv + i, argv + argc);
    // Runs after the loop, when options.host holds all the host options given ahead of the
    // program's arguments. Those that takeProgramHostOptions finds later are not in it yet.
    return hostopts::checkHostOptions(options.host, error);
}

bool takeProgramHostOptions(RunnerOptions& options, std::string& error) {
    const hostopts::ExtraOptionMatch runnersOwn = [&options](int argc, char** argv, int& i, std::string& problem) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "--version") return 2;  // the program refuses them
        // This is the field that the runner's own --report fills, so one among the program's
        // arguments replaces a path given earlier.
        const int matched = hostopts::matchValueOption("--report", argc, argv, i, options.reportPath);
        if (matched < 0) problem = "option --report needs a file name";
        return matched;
    };
    std::vector<std::string> program;
    if (!hostopts::takeHostOptions(options.programArguments, RUNNER_HOST_OPTIONS, runnersOwn, true, options.host,
                                   program, error)) {
        error += " (see romsmith-sim --help)";
        return false;
    }
    // The remaining arguments are gathered in a separate vector because programArguments is itself
    // the input of the search; it is replaced only after success.
    options.programArguments = program;
    return true;
}

}  // namespace sim
