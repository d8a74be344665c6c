// What romsmith-sim settles before the program runs: the machine (built in or
// from a file, with --eprom in its card) and the files it will write after.
#pragma once

#include <string>

#include "sim/machine_description.h"
#include "sim/runner_options.h"

namespace sim {

// False with a one-line `error` when the machine cannot be had.
bool loadRunnerMachine(const RunnerOptions& options, MachineDescription& description, std::string& error);

// False with a one-line `error` when a file asked for after the run cannot
// be written there (a directory, a missing directory, no permission).
bool checkRunnerTargets(const RunnerOptions& options, std::string& error);

}  // namespace sim
