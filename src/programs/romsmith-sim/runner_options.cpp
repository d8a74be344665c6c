/*
 * Splits the simulator's command line between the runner and the program in two passes that fill
 * one RunnerOptions. The first, sim::parseRunnerCommandLine, reads the runner's options and offers
 * arguments to the host option matcher; what it leaves in line.rest goes to
 * hostopts::takeHostOptions, which picks out host options and --report once more and puts the
 * program's arguments in programArguments. A host option therefore ends up in options.host
 * whichever pass met it. The help text is built from the same option set that both passes match
 * against.
 */
#include "programs/romsmith-sim/runner_options.h"

#include "common/long_option.h"
#include "hostopts/host_options_help.h"

namespace simrunner {

// Twin and reportAndHelp are off because romsmith-sim writes no twin and matches --report, --help
// and --version itself. The header's extern declaration is what gives this const object external
// linkage.
const hostopts::HostOptionSet RUNNER_HOST_OPTIONS{.twin = false, .reportAndHelp = false};

// The runner's own options and the exit statuses are fixed text, to be changed by hand together
// with the parser and the status constants; the shared host options come from hostOptionsHelp. The
// empty folder is the same default that SimRunner::parts gives the sequence.
std::string runnerUsage() {
    return "Usage: romsmith-sim [OPTIONS] [--] [ROMSMITH ARGUMENTS...]\n"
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
           "  --version          show the version\n" +
           hostopts::hostOptionsHelp(RUNNER_HOST_OPTIONS, "") +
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
}

bool parseRunnerOptions(int argc, char** argv, RunnerOptions& options, std::string& error) {
    sim::RunnerCommandLine line;
    // Runs inside the first pass and writes straight into options.host, so host options matched
    // before a refusal stay there even when the parse fails.
    const sim::MoreOptions hostOptions = [&options](int count, char** arguments, int& i, std::string& refusal) {
        return hostopts::matchHostOption(count, arguments, i, RUNNER_HOST_OPTIONS, options.host, refusal);
    };
    const bool read = sim::parseRunnerCommandLine(argc, argv, "romsmith-sim", hostOptions, line, error);
    options.files = line.files;  // what was read before a refusal: the report of a usage error goes there
    if (!read) {
        return false;
    }
    // Reached after a successful first pass; a refused command line leaves both flags as the
    // caller set them.
    options.help = line.help;
    options.version = line.version;
    // Offered the arguments the first pass left over. A refusal goes back as a negative result
    // with its text in refusal; other results pass through unchanged.
    const hostopts::ExtraOptionMatch runnersOwn = [&options](int count, char** arguments, int& i,
                                                             std::string& refusal) {
        const std::string argument = arguments[i];
        if (argument == "--help" || argument == "--version") return 2;  // the program refuses them
        // Stores into the same reportPath that options.files = line.files sets above, so that
        // assignment has to come first or it would wipe out a path found here.
        const int matched = cli::matchSingleValueOption("--report", count, arguments, i, options.files.reportPath);
        // Tested ahead of the general negative case so that a repeated --report gets its own
        // message and not the one about a missing file name.
        if (matched == cli::REPEATED_OPTION) {
            refusal = cli::repeatedOptionProblem("--report");
            return -1;
        }
        if (matched < 0) refusal = "option --report needs a file name";
        return matched;
    };
    if (!hostopts::takeHostOptions(line.rest, RUNNER_HOST_OPTIONS, runnersOwn, true, options.host,
                                   options.programArguments, error)) {
        error += " (see romsmith-sim --help)";
        return false;
    }
    return true;
}

}  // namespace simrunner
