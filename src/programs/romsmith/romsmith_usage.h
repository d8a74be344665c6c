// The help of romsmith on Linux: its host options (read by src/hostopts),
// which come before the program's own arguments ("--" ends them), and the
// program's options.
#pragma once

#include <string>

#include "hostopts/host_options.h"

namespace linuxhost {

// The host options romsmith takes: all of them, the twin among them.
extern const hostopts::HostOptionSet ROMSMITH_HOST_OPTIONS;

std::string romsmithUsage();

}  // namespace linuxhost
