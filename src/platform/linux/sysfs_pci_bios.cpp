// The PCI BIOS service over sysfs: the kernel's view of domain 0 as the
// backend of the one PCI BIOS service.
#include <cstdint>

#include "platform/host.h"
#include "platform/linux/safety_checks.h"
#include "platform/linux/sysfs_pci.h"
#include "platform/pci_bios.h"
#include "platform/pci_bios_service.h"

namespace linuxhost {

namespace {

constexpr std::uint8_t CONFIG_MECHANISM_1 = 0x01;

bool identify(void*, PciBiosIdentity* identity) {
    auto functions = listFunctions();
    if (!functions) {
        return false;
    }
    std::uint8_t lastBus = 0;
    for (const PciLocation& location : *functions) {
        lastBus = location.bus > lastBus ? location.bus : lastBus;
    }
    *identity = PciBiosIdentity{PCI_BIOS_SIGNATURE, CONFIG_MECHANISM_1, 2, 0x10, lastBus};
    return true;
}

// Every function of domain 0, in bus, device and function order.
bool listBiosAddresses(void*, std::vector<pciAddress>* addresses) {
    auto functions = listFunctions();
    if (!functions) {
        return false;
    }
    for (const PciLocation& location : *functions) {
        addresses->push_back(location.biosAddress());
    }
    return true;
}

PciConfigAccess readBiosConfig(void*, pciAddress address, std::uint32_t offset, std::uint32_t width,
                               std::uint32_t* value) {
    return readConfig(PciLocation::fromBiosAddress(address), offset, width, value);
}

PciConfigAccess writeBiosConfig(void*, pciAddress address, std::uint32_t offset, std::uint32_t width,
                                std::uint32_t value) {
    const PciLocation location = PciLocation::fromBiosAddress(address);
    // The safety checks come first: without root the tree may not even be readable.
    if (!cardMayBeWritten(location)) {
        return PciConfigAccess::failed;
    }
    if (!functionExists(location)) {
        return PciConfigAccess::noSuchFunction;
    }
    return writeConfig(location, offset, width, value);
}

// Special cycles (06h): sysfs offers no way to them.
const PciBiosBackend SYSFS_BACKEND = {nullptr, identify, listBiosAddresses, readBiosConfig, writeBiosConfig, nullptr};

}  // namespace

}  // namespace linuxhost

void hostPciBiosCall(const RegisterBlock* in, RegisterBlock* out) {
    servePciBios(linuxhost::SYSFS_BACKEND, in, out);
}
