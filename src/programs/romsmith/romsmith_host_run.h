// romsmith on Linux with its host options: the card list, saving an EPROM,
// the virtual twin, and an ordinary run with its backup and report.
#pragma once

#include "hostopts/console_log.h"

namespace linuxhost {

// The whole process after the host has been configured; the exit status.
int runRomsmith(hostopts::ConsoleLog& messages, int argc, char** argv);

}  // namespace linuxhost
