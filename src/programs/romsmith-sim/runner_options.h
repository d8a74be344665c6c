// The options of romsmith-sim itself: long options that come before the
// program's own arguments.
#pragma once

#include <string>
#include <vector>

#include "hostopts/host_options.h"
#include "sim/runner_command_line.h"

namespace simrunner {

struct RunnerOptions {
    sim::MachineFiles files;     // --machine, --eprom, --save-eprom, --trace, --report
    bool help = false;           // --help
    bool version = false;        // --version
    hostopts::HostOptions host;  // --list, --json, --save, --backup-dir, --no-backup
    std::vector<std::string> programArguments;  // handed to the program unchanged
};

// The host options romsmith-sim shares with romsmith (it has its own --report
// and --help, and no --twin).
extern const hostopts::HostOptionSet RUNNER_HOST_OPTIONS;

// Reads the runner's options from argv[1] on. The first argument that is
// none of them, or everything after "--", goes to the program, out of which
// romsmith's host options (and --report, the runner's own) are taken wherever
// they stand before the image's file name, so that a command for the real
// romsmith runs unchanged; --help, --version and an unknown long option there
// stay the program's, which refuses them. Returns false with `error` set for
// an unknown long option, a missing file name or host options that do not go
// together.
bool parseRunnerOptions(int argc, char** argv, RunnerOptions& options, std::string& error);

std::string runnerUsage();

}  // namespace simrunner
