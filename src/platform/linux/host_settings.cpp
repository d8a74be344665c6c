#include "platform/linux/host_settings.h"

#include <cstdio>
#include <cstdlib>

namespace linuxhost {

namespace {

// The one installation main makes (a test makes its own); null before.
LinuxHost* installed = nullptr;

}  // namespace

HostInstallation::HostInstallation(LinuxHost& host) : previous_(installed) {
    installed = &host;
}

HostInstallation::~HostInstallation() {
    installed = previous_;
}

LinuxHost& installedHost() {
    if (installed == nullptr) {
        messagesOr(nullptr).errText("linux host: a host call with no host installed\n");
        std::abort();
    }
    return *installed;
}

}  // namespace linuxhost
