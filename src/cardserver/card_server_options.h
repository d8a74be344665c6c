// The options of romsmith-card: those of romsmith-sim for the machine and
// the files after the run, which functions to serve and where the guest
// sees them, then the QEMU command line after "--".
#pragma once

#include <string>
#include <vector>

#include "cardserver/processor_placement.h"
#include "sim/machine_description.h"
#include "sim/runner_command_line.h"

namespace cardserver {

struct CardServerOptions {
    sim::MachineFiles files;               // --machine, --eprom, --save-eprom, --trace, --report
    bool help = false;                     // --help
    bool version = false;                  // --version
    std::vector<sim::PciSlot> functions;   // --function (repeatable); none: the first card and its device's others
    unsigned guestDevice = 0x05;           // --guest-slot: the guest's device number of the first served device
    ProcessorPlacement processors;         // --processor N|any
    std::vector<std::string> qemuCommand;  // everything after the options
};

// False with `error` set for a bad option or value.
bool parseCardServerOptions(int argc, char** argv, CardServerOptions& options, std::string& error);

extern const char* const CARD_SERVER_USAGE;

}  // namespace cardserver
