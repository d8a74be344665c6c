// The files a runner of the virtual PC reads before a run and writes after
// it: the machine with its starting EPROM, and the EPROM, trace and report
// afterwards. Shared by romsmith-sim and romsmith-card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/run_report.h"
#include "sim/runner_options.h"

namespace sim {

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);
// Closes the file before it judges the write, so a full disk is an error.
bool writeWholeFile(const std::string& path, const void* data, std::size_t size);

// The machine of --machine (or the built-in one) with --eprom as the first
// supported card's starting contents; false with `error` set.
bool loadRunnerMachine(const RunnerOptions& options, MachineDescription& description, std::string& error);

// Writes --trace, --save-eprom (the EPROM of the card at `card`) and --report;
// each failure adds a line to `errors`. False after any failure.
bool writeRunnerFiles(const RunnerOptions& options, const Machine& machine, const DeviceInfo* card,
                      const std::vector<ConfigSnapshot>& configBefore, std::vector<std::string>& errors);

}  // namespace sim
