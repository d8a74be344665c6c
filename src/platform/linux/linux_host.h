// The Linux host: the program on a real PC, run as root.
//
// PCI configuration space is reached through the kernel's sysfs files, physical
// memory through the memory device. Both paths are parameters so that tests can
// point the host at a fake sysfs tree and a plain file.
//
// main makes the host and installs it for the run:
//   linuxhost::LinuxHost host({linuxhost::DEFAULT_SYSFS_ROOT, linuxhost::DEFAULT_MEMORY_DEVICE});
//   linuxhost::HostInstallation installed(host);
// The functions of platform/host.h are free functions, the seam the program
// was written against; they reach the installed host, and nothing else of
// the host lives outside it.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "common/message_sink.h"

namespace linuxhost {

constexpr const char* DEFAULT_SYSFS_ROOT = "/sys";
constexpr const char* DEFAULT_MEMORY_DEVICE = "/dev/mem";

struct HostSettings {
    std::string sysfsRoot;         // holds bus/pci/devices and kernel/security/lockdown
    std::string memoryDevicePath;  // physical memory
};

// One Linux host: where it finds the PCI functions and physical memory, and
// what its safety checks decided so far (each card is decided once).
struct LinuxHost {
    explicit LinuxHost(HostSettings paths) : settings(std::move(paths)) {}

    // Each card is checked afresh, and a refused configuration read is told again.
    void forgetSafetyVerdicts() {
        verdicts.clear();
        configReadRefusalReported = false;
    }

    HostSettings settings;
    std::map<int, bool> verdicts;  // by slot (bus * 32 + device); -1 for memory no function claims
    bool configReadRefusalReported = false;
    // Where the host's own lines go (a refusal of the kernel's): the run's
    // sink while one runs, else (null) the process's streams.
    MessageSink* messages = nullptr;
};

// Makes the calls of platform/host.h reach `host` for the lifetime of the
// installation, and puts back the host installed before.
class HostInstallation {
  public:
    explicit HostInstallation(LinuxHost& host);
    ~HostInstallation();
    HostInstallation(const HostInstallation&) = delete;
    HostInstallation& operator=(const HostInstallation&) = delete;

  private:
    LinuxHost* previous_;
};

}  // namespace linuxhost
