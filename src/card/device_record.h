// The opened card: its identity, the companion chip and its memory ranges
// (card/device_opening.h fills it).
#pragma once

#include <cstdint>

#include "card/card_access.h"
#include "card/chip_table.h"
#include "common/message_sink.h"
#include "platform/pci_bios.h"

struct MemoryRegion {
    std::uint32_t physicalBase;    // bus address at which the range is decoded
    std::uint32_t size;            // bytes the program maps; fixed per range
    std::uintptr_t linearAddress;  // 0 while not mapped
    std::uint32_t mappedSize;      // 0 while not mapped, else size
};

struct DeviceRecord {
    std::int32_t deviceNumber;
    pciAddress cardAddress;
    std::uint16_t companionPresent;
    pciAddress companionAddress;
    std::uint16_t deviceId;
    ChipKind chipKind;
    MemoryRegion controlRegisters;
    MemoryRegion memory0;
    MemoryRegion memory1;
    MemoryRegion auxiliaryRegion;
    MemoryRegion dummyRegion;
    MemoryRegion epromRegion;
    MemoryRegion companionControlRegisters;
    std::uint32_t savedRomBase;
    // Linear addresses of 32-bit register banks; reached only through the
    // host's read32 and write32.
    std::uintptr_t controlRegs;
    std::uintptr_t companionRegs;
    std::uintptr_t upperControlRegs;
    // 1 once the EPROM window has moved the card's base address registers,
    // so that the restore puts back only values read from the card.
    std::uint16_t windowMoved;
    // The run's card access the record was opened from.
    CardAccess* access;
};
// Where the messages about the card go: its run's sink.
inline MessageSink& messagesOf(const DeviceRecord* record) {
    return messagesOr(record->access != nullptr ? record->access->messages : nullptr);
}

