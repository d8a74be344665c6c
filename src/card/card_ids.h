// The opened card's PCI identity.
#pragma once

#include <cstdint>

#include "card/device_record.h"
#include "platform/pci_bios.h"

struct CardIds {
    std::uint32_t vendorId;
    std::uint32_t deviceId;
};

// Reads the card's vendor ID, then (when that read succeeds) its device ID,
// into `ids`; the status of the last read made. A field whose read was not
// made is left as it was.
PciStatus readCardIds(const DeviceRecord* record, CardIds* ids);
