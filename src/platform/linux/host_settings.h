// The installed Linux host, as the host's own functions reach it.
#pragma once

#include "platform/linux/linux_host.h"

namespace linuxhost {

// The host installed by a HostInstallation; the process ends with a message
// when a call of the host comes with none installed.
LinuxHost& installedHost();

inline const HostSettings& hostSettings() { return installedHost().settings; }

}  // namespace linuxhost
