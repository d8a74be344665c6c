// The host options' lines in a program's --help, one text for every program
// that takes them.
#pragma once

#include <string>

#include "hostopts/host_options.h"

namespace hostopts {

// The lines of the options `set` offers, with `defaultBackupFolder` ("" for
// none) as the backup folder without --backup-dir.
std::string hostOptionsHelp(const HostOptionSet& set, const std::string& defaultBackupFolder);

}  // namespace hostopts
