// What a runner of the virtual PC (romsmith-sim, romsmith-card) settles
// before the run: the machine (built in or from a file, with --eprom in its
// card) and the files it will write after; and the writing of those files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/machine_description.h"
#include "sim/machine_report.h"
#include "sim/runner_command_line.h"

namespace sim {

// False with a one-line `error` when the machine cannot be had.
bool loadRunnerMachine(const MachineFiles& options, MachineDescription& description, std::string& error);

// False with a one-line `error` when a file asked for after the run cannot
// be written there (a directory, a missing directory, no permission).
bool checkRunnerTargets(const MachineFiles& options, std::string& error);

// The card the run opened (whose ROM decoder was switched on last), else
// `fallbackCard`.
std::optional<PciSlot> openedCardElse(const Machine& machine, std::optional<PciSlot> fallbackCard);

// A runner's own members of the report, written after the machine's into
// the report's object; may be empty.
using ReportMembers = std::function<void(JsonWriter& json)>;

// Writes --trace, --save-eprom (the EPROM of `savedCard`) and --report (the
// machine's members, then `moreMembers`); each failure adds a line to
// `errors`. False after any failure.
bool writeRunnerFiles(const MachineFiles& options, const Machine& machine, std::optional<PciSlot> savedCard,
                      const std::vector<ConfigSnapshot>& configBefore, const ReportMembers& moreMembers,
                      std::vector<std::string>& errors);

}  // namespace sim
