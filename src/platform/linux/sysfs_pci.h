// PCI functions of domain 0 as the kernel shows them under bus/pci/devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pci_bios_service.h"

namespace linuxhost {

// One function of domain 0.
struct PciLocation {
    std::uint8_t bus;
    std::uint8_t device;    // 0 to 31
    std::uint8_t function;  // 0 to 7

    // The PCI BIOS's 16-bit form: bus in the high byte, device * 8 + function low.
    std::uint16_t biosAddress() const;
    static PciLocation fromBiosAddress(std::uint16_t address);
    bool sameSlot(const PciLocation& other) const;
    auto operator<=>(const PciLocation&) const = default;
};

// The kernel's name of the function, "0000:BB:DD.F".
std::string locationName(const PciLocation& location);

// The function's directory under the configured sysfs root.
std::string functionDirectory(const PciLocation& location);

// Every function of domain 0, sorted by bus, device and function (the order
// in which a PCI BIOS searches); nothing when the directory cannot be read.
std::optional<std::vector<PciLocation>> listFunctions();

// True when the function has a config file under the sysfs root.
bool functionExists(const PciLocation& location);

// The outcome of one configuration-space access, as the PCI BIOS service takes it.
using ConfigAccess = PciConfigAccess;

// One pread or pwrite of exactly `width` (1, 2 or 4) bytes at `offset` of the
// function's config file: the kernel makes one access of that width. Values
// are little-endian, as configuration space is.
ConfigAccess readConfig(const PciLocation& location, std::uint32_t offset, std::uint32_t width,
                        std::uint32_t* value);
ConfigAccess writeConfig(const PciLocation& location, std::uint32_t offset, std::uint32_t width,
                         std::uint32_t value);

// The function's memory resources (BARs and expansion ROM) as the kernel
// assigned them: pairs of first and last bus address.
std::vector<std::pair<std::uint64_t, std::uint64_t>> functionResources(const PciLocation& location);

// The name of the kernel driver bound to the function, if one is.
std::optional<std::string> boundDriver(const PciLocation& location);

}  // namespace linuxhost
