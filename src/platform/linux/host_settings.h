// The Linux host's paths and the state its safety checks keep per process.
#pragma once

#include <string>

namespace linuxhost {

struct HostSettings {
    std::string sysfsRoot;
    std::string memoryDevicePath;
};

const HostSettings& hostSettings();

// Forgets the verdicts of the safety checks (each card is checked afresh).
void forgetSafetyVerdicts();

}  // namespace linuxhost
