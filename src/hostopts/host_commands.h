// The host options' own commands, which replace a run: --list, --save and
// (on Linux) --twin. Each reads the card the program's way and writes nothing
// to it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/run.h"
#include "app/run_outcome.h"
#include "hostopts/card_list.h"
#include "hostopts/host_options.h"

namespace hostopts {

// --twin DIR: writes the twin of card `deviceNumber` into DIR; the exit status.
using TwinWriter = std::function<int(CardAccess& access, const std::string& directory, int deviceNumber)>;

struct HostCommandHooks {
    WriteVerdict verdict;  // --list's writability
    TwinWriter twin;       // --twin DIR with the device number
    const char* ownPartNote = "";  // --flash-parts: the note on the part the host's cards carry, if any
    std::string backupFolder;  // where the run's backups are kept, for --list's sound backup ("" for none)
};

// Runs the command the options ask for on `run`'s cards, with the program's
// arguments (`programArgv[0]` the program's name) giving the device number
// and `run`'s options the slot (--slot, noteCardSlot); its exit status, or
// nothing when the options ask for an ordinary run. --save and --twin refuse
// several cards with neither, as a write does (status 2).
std::optional<int> runHostCommand(Run& run, const HostOptions& options, int programArgc, char** programArgv,
                                  const HostCommandHooks& hooks);

}  // namespace hostopts
