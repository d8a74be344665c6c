// The Linux host: the program on a real PC, run as root.
//
// PCI configuration space is reached through the kernel's sysfs files, physical
// memory through the memory device. Both paths are parameters so that tests can
// point the host at a fake sysfs tree and a plain file.
#pragma once

namespace linuxhost {

constexpr const char* DEFAULT_SYSFS_ROOT = "/sys";
constexpr const char* DEFAULT_MEMORY_DEVICE = "/dev/mem";

// Points the host at a sysfs root (the directory that holds bus/pci/devices
// and kernel/security/lockdown) and a memory device, and forgets what the
// safety checks decided so far. Until it is called the defaults above hold.
void configure(const char* sysfsRoot, const char* memoryDevicePath);

}  // namespace linuxhost
