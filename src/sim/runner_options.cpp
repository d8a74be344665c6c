#include "sim/runner_options.h"

#include <cstring>

namespace sim {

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
    "                     device's configuration before and after, flash counters\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "The first argument that is none of these, or everything after --, goes to\n"
    "romsmith unchanged. Exit status: the program's, as on a real PC: 0 when the\n"
    "EPROM holds the image (written, or no page differed) or after help, 1 for a\n"
    "failure after the command line, 2 for a usage error (a bad option, a\n"
    "misplaced argument, a refused device number); also 2 for a bad option of the\n"
    "runner's own or a file it cannot read or write (the program is then not run);\n"
    "3 when the virtual PC's power cut (a machine fault) stopped the program.\n";

namespace {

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

// Matches "--name FILE" and "--name=FILE"; returns 0 for no match, 1 when
// matched, -1 when the file name is missing.
int matchFileOption(const FileOption& option, int argc, char** argv, int& i, RunnerOptions& options) {
    std::size_t length = std::strlen(option.name);
    const char* argument = argv[i];
    if (std::strncmp(argument, option.name, length) != 0) return 0;
    if (argument[length] == '=') {
        options.*option.field = argument + length + 1;
        return options.*option.field == "" ? -1 : 1;
    }
    if (argument[length] != '\0') return 0;
    if (i + 1 >= argc) return -1;
    options.*option.field = argv[++i];
    return 1;
}

}  // namespace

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
            matched = matchFileOption(option, argc, argv, i, options);
            if (matched != 0) break;
        }
        if (matched < 0) {
            error = "option " + argument.substr(0, argument.find('=')) + " needs a file name";
            return false;
        }
        if (matched == 0) {
            error = "unknown option " + argument + " (see romsmith-sim --help)";
            return false;
        }
    }
    options.programArguments.assign(argv + i, argv + argc);
    return true;
}

}  // namespace sim
