// The supported chips.
#pragma once

#include <cstdint>

#include "platform/pci_bios.h"

// Which of the card's ranges the opening moves the companion chip's control
// registers to, when their address bit 17 must change (card/companion_chip.cpp).
enum class ChipKind : std::uint16_t {
    Unlisted = 0,         // no table row: opened as a DummyTarget chip
    AuxiliaryTarget = 1,  // the card's range 3
    DummyTarget = 2,      // the card's range 4, its dummy range
};

struct ChipEntry {
    std::uint16_t deviceId;   // the chip's PCI device ID; 0 ends the table
    std::uint16_t vendorId;   // the chip's PCI vendor ID
    ChipKind chipKind;        // copied into the DeviceRecord by the opening
    const char* displayName;  // the chip's name for people
};

constexpr std::uint16_t ORVANE_VENDOR_ID = 0x7A7A;
constexpr std::uint16_t COMPANION_DEVICE_ID = 0x0041;

// In table order, which fixes the device numbers; ends with a row of device ID 0.
extern const ChipEntry ChipTable[];

// The first row with both IDs, or null when the chip is not supported.
const ChipEntry* findChip(std::uint16_t vendorId, std::uint16_t deviceId);

// The chip kind of the first row with this device ID (the vendor ID is not
// compared); the end row's Unlisted when none has it.
ChipKind chipKindOf(std::uint16_t deviceId);
