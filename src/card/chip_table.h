// The supported chips.
#pragma once

#include <cstdint>

#include "platform/pci_bios.h"

struct ChipEntry {
    std::uint16_t deviceId;   // the chip's PCI device ID; 0 ends the table
    std::uint16_t vendorId;   // the chip's PCI vendor ID
    std::uint16_t chipKind;   // copied into the DeviceRecord by the opening
    const char* displayName;  // the chip's name for people
};

constexpr std::uint16_t ORVANE_VENDOR_ID = 0x7A7A;
constexpr std::uint16_t COMPANION_DEVICE_ID = 0x0041;

// In table order, which fixes the device numbers; ends with a row of device ID 0.
extern const ChipEntry ChipTable[];

// The first row with both IDs, or null when the chip is not supported.
const ChipEntry* findChip(std::uint16_t vendorId, std::uint16_t deviceId);

// The chip kind of the first row with this device ID (the vendor ID is not
// compared); the end row's kind 0 when none has it.
std::uint16_t chipKindOf(std::uint16_t deviceId);
