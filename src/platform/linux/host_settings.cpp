#include "platform/linux/host_settings.h"

#include "platform/linux/linux_host.h"

namespace linuxhost {

namespace {

HostSettings& mutableSettings() {
    static HostSettings settings{DEFAULT_SYSFS_ROOT, DEFAULT_MEMORY_DEVICE};
    return settings;
}

}  // namespace

const HostSettings& hostSettings() {
    return mutableSettings();
}

void sendHostLinesTo(MessageSink* messages) { mutableSettings().messages = messages; }

void configure(const char* sysfsRoot, const char* memoryDevicePath) {
    mutableSettings() = HostSettings{sysfsRoot, memoryDevicePath, hostSettings().messages};
    forgetSafetyVerdicts();
}

}  // namespace linuxhost
