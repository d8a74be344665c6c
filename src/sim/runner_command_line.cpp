/*
 * Walks the arguments once from the left, storing file names through a table of member pointers
 * and handing unmatched options to the runner's own callback. The first refusal ends the walk with
 * `error` set, and `line` may by then be partly filled. Whatever the walk did not consume becomes
 * `line.rest`.
 */
#include "sim/runner_command_line.h"

#include "common/long_option.h"

namespace sim {

namespace {

struct FileOption {
    const char* name;
    std::string MachineFiles::*field;
};

const FileOption FILE_OPTIONS[] = {
    {"--machine", &MachineFiles::machinePath},
    {"--eprom", &MachineFiles::epromPath},
    {"--save-eprom", &MachineFiles::saveEpromPath},
    {"--trace", &MachineFiles::tracePath},
    {"--report", &MachineFiles::reportPath},
};

}  // namespace

bool parseRunnerCommandLine(int argc, char** argv, const char* runnerName, const MoreOptions& more,
                            RunnerCommandLine& line, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string argument = argv[i];
        // Tested before the prefix check below, which "--" would pass, ending as an unknown
        // option.
        if (argument == "--") {
            ++i;
            break;
        }
        // Parsing goes on after the flag is set, so a bad option later still fails.
        if (argument == "--help") {
            line.help = true;
            continue;
        }
        if (argument == "--version") {
            line.version = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0) break;
        int matched = 0;
        for (const FileOption& option : FILE_OPTIONS) {
            matched = cli::matchSingleValueOption(option.name, argc, argv, i, line.files.*option.field);
            if (matched == cli::REPEATED_OPTION) {
                error = cli::repeatedOptionProblem(option.name);
                return false;
            }
            // Stops on a match or a refusal; the next entry would overwrite the result.
            if (matched != 0) break;
        }
        if (matched < 0) {
            // Cuts at "=": "--eprom=x" is named as "--eprom"; without "=" the whole argument
            // stays.
            error = "option " + argument.substr(0, argument.find('=')) + " needs a file name";
            return false;
        }
        if (matched == 0 && more) {
            matched = more(argc, argv, i, error);
            if (matched < 0) return false;
        }
        if (matched == 0) {
            error = "unknown option " + argument + " (see " + runnerName + " --help)";
            return false;
        }
    }
    // For "--trace t -- --list", `i` stands past the "--", leaving just "--list".
    line.rest.assign(argv + i, argv + argc);
    return true;
}

}  // namespace sim
