#include "common/message_sink.h"
#include "console.h"
#include "pci_snapshot.h"

#include <cstdio>

#include "bootdisk/disk_layout.h"
#include "disk.h"
#include "platform/pci_bios.h"

namespace bootdisk {

namespace {

constexpr std::uint8_t HEADER_TYPE_REGISTER = 0x0e;
constexpr std::uint8_t MULTIFUNCTION_BIT = 0x80;

PciSnapshot snapshot;

bool readFunction(pciAddress address, PciSnapshot::Function& function) {
    // A vendor ID of ffff is what an absent function reads as.
    std::uint16_t vendorId = 0xffff;
    if (pciReadConfigWord(address, 0x00, &vendorId) != PCI_SUCCESSFUL || vendorId == 0xffff) return false;
    function.address = address;
    for (std::uint32_t offset = 0; offset < PCI_CONFIG_SIZE; offset += 4) {
        std::uint32_t value = 0xffffffff;
        pciReadConfigDword(address, static_cast<std::uint8_t>(offset), &value);
        // Lowest byte first, as in configuration space: 0x12345678 is stored as 78 56 34 12.
        for (std::uint32_t i = 0; i < 4; ++i) function.config[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return true;
}

}  // namespace

void keepPciSnapshot(std::uint32_t lba) {
    MessageSink& messages = bootdisk::consoleMessages();
    snapshot.count = 0;
    for (std::uint32_t device = 0; device < 32; ++device) {
        for (std::uint32_t function = 0; function < 8 && snapshot.count < MAX_SNAPSHOT_FUNCTIONS; ++function) {
            PciSnapshot::Function& entry = snapshot.functions[snapshot.count];
            if (!readFunction(static_cast<pciAddress>(device << 3 | function), entry)) {
                if (function == 0) break;
                continue;
            }
            ++snapshot.count;
            if (function == 0 && (entry.config[HEADER_TYPE_REGISTER] & MULTIFUNCTION_BIT) == 0) break;
        }
    }
    if (const std::uint32_t status = writeSectors(lba, PCI_SNAPSHOT_SECTORS, &snapshot)) {
        messages.err("romsmith: the PCI functions could not be kept on the boot disk: %s\n",
                     diskFailureText(status, true));
    }
}

}  // namespace bootdisk
