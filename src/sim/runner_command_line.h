// The long options every runner of the virtual PC (romsmith-sim,
// romsmith-card) takes before its own arguments: the machine, the files it
// reads and writes, help and version.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sim {

// The machine and the files a runner reads before and writes after a run.
struct MachineFiles {
    std::string machinePath;    // --machine; empty: the built-in machine
    std::string epromPath;      // --eprom
    std::string saveEpromPath;  // --save-eprom
    std::string tracePath;      // --trace
    std::string reportPath;     // --report
};

struct RunnerCommandLine {
    MachineFiles files;
    bool help = false;                // --help
    bool version = false;             // --version
    std::vector<std::string> rest;    // the arguments after the options
};

// A runner's further long options at argv[i] (advancing i past a value):
// 1 when matched, 0 when not, -1 with `error` set when refused.
using MoreOptions = std::function<int(int argc, char** argv, int& i, std::string& error)>;

// Reads the options from argv[1] on: they end at the first argument that is
// not a long option, or after "--". `more` (may be empty) is asked for each
// option that is none of the runner's. False with `error` set for a missing
// file name or an unknown option (naming `runnerName --help`).
bool parseRunnerCommandLine(int argc, char** argv, const char* runnerName, const MoreOptions& more,
                            RunnerCommandLine& line, std::string& error);

}  // namespace sim
