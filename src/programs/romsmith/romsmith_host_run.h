// romsmith on Linux with its host options: the card list, saving an EPROM,
// the virtual twin, and an ordinary run with its backup and report.
#pragma once

#include "hostopts/console_log.h"
#include "platform/linux/linux_host.h"

namespace linuxhost {

// The whole process on `host`, installed by main; the host's own lines go to
// `messages` while the run lasts. Returns the exit status.
int runRomsmith(LinuxHost& host, hostopts::ConsoleLog& messages, int argc, char** argv);

}  // namespace linuxhost
