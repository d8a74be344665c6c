// What a runner of the virtual PC (romsmith-sim, romsmith-card) settles
// before the run: the machine (built in or from a file, with --eprom in its
// card) and the files it will write after; and the writing of those files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/machine_description.h"
#include "sim/run_report.h"
#include "sim/runner_options.h"

namespace sim {

// False with a one-line `error` when the machine cannot be had.
bool loadRunnerMachine(const RunnerOptions& options, MachineDescription& description, std::string& error);

// False with a one-line `error` when a file asked for cannot be written
// there (a directory, a FIFO, a missing directory, no permission), or one
// file is named both as an input and an output (or as two outputs).
bool checkRunnerTargets(const RunnerOptions& options, std::string& error);

// The card the run opened (whose ROM decoder was switched on last), else
// `fallbackCard`.
std::optional<PciSlot> openedCardElse(const Machine& machine, std::optional<PciSlot> fallbackCard);

// Writes --trace, --save-eprom (the EPROM of `savedCard`) and --report (with
// `reportMembers`, JSON members one per line, after the machine's own; may be
// empty); each failure adds a line to `errors`. False after any failure.
bool writeRunnerFiles(const RunnerOptions& options, const Machine& machine, std::optional<PciSlot> savedCard,
                      const std::vector<ConfigSnapshot>& configBefore, const std::string& reportMembers,
                      std::vector<std::string>& errors);

}  // namespace sim
