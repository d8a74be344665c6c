// The EPROM window: aperture 2 moves onto aperture 1's base, and the card
// decodes its expansion ROM in the range aperture 2 gave up.
#include "card/eprom_window.h"

#include <cstdio>

#include "card/card_hardware.h"
#include "common/message_sink.h"

namespace {

// The bits a register decodes by: a memory BAR's type bits and the ROM
// BAR's reserved bits read as the card fixes them, whatever was written.
constexpr std::uint32_t BAR_BASE_BITS = ~PCI_BASE_TYPE_BITS;
constexpr std::uint32_t ROM_DECODE_BITS = PCI_ROM_ADDRESS_BITS | PCI_ROM_DECODE_ENABLE;

// What became of a register the window writes.
enum class Move {
    refused,  // the write failed: the register is as it was
    notHeld,  // written, but it does not read back as written
    held,
};

// Writes `value` and reads the register back, comparing the bits it
// decodes by.
Move moveRegister(pciAddress card, std::uint8_t registerNumber, std::uint32_t value, std::uint32_t decodedBits) {
    if (pciWriteConfigDword(card, registerNumber, value) != PCI_SUCCESSFUL) {
        return Move::refused;
    }
    std::uint32_t readBack = 0;
    if (pciReadConfigDword(card, registerNumber, &readBack) != PCI_SUCCESSFUL ||
        (readBack & decodedBits) != (value & decodedBits)) {
        return Move::notHeld;
    }
    return Move::held;
}

// A register the window moved that could not be put back: what it is left
// holding, and what the user must do about it.
void reportRegistersLeft(const DeviceRecord* record, int romLeft, std::uint32_t romValue, int apertureLeft,
                         std::uint32_t apertureValue) {
    char rom[64];
    char aperture[64];
    std::snprintf(rom, sizeof rom, "CFGRomAddr is left decoding the EPROM at 0x%08X", romValue & ~PCI_ROM_DECODE_ENABLE);
    std::snprintf(aperture, sizeof aperture, "CFGBaseAddr2 is left at 0x%08X, over aperture 1", apertureValue);
    messagesOf(record).err("romsmith: could not put back the EPROM window of TARVO/Corvanta Device #%d: %s%s%s; "
                 "reboot before using the card.\n",
                 static_cast<int>(record->deviceNumber), romLeft ? rom : "", romLeft && apertureLeft ? " and " : "",
                 apertureLeft ? aperture : "");
    record->access->epromRestoreFailed = 1;
}

// Puts the ROM base address register and aperture 2 back, each only when
// `romMoved` / `apertureMoved`: the ROM first, so that it leaves aperture 2's
// range before aperture 2 returns to it. A register left changed is
// reported with what it holds (the ROM decoding at `aperture2`, aperture 2
// over `aperture1`). 1 when nothing is left changed.
int putBackRegisters(const DeviceRecord* record, bool romMoved, std::uint32_t romValue, bool apertureMoved,
                     std::uint32_t aperture2, std::uint32_t aperture1) {
    const int romLeft =
        romMoved && pciWriteConfigDword(record->cardAddress, PCI_ROM_ADDRESS, romValue) != PCI_SUCCESSFUL;
    const int apertureLeft =
        apertureMoved && pciWriteConfigDword(record->cardAddress, PCI_BASE_ADDRESS_2, aperture2) != PCI_SUCCESSFUL;
    if (romLeft || apertureLeft) {
        reportRegistersLeft(record, romLeft, aperture2, apertureLeft, aperture1);
        return 0;
    }
    return 1;
}

// The window did not open: each register whose write the card took gets
// the value read from it back, as the system left it.
int failWindow(const DeviceRecord* record, Move aperture, Move rom, std::uint32_t aperture1, std::uint32_t aperture2,
               std::uint32_t romBase) {
    (void)putBackRegisters(record, rom != Move::refused, romBase, aperture != Move::refused, aperture2, aperture1);
    return 0;
}

}  // namespace

int enableEpromWrite(DeviceRecord* record) {
    // A mapping made before the window opened would sit at the old ROM base.
    CardAccess* access = record->access;
    if (record->epromRegion.linearAddress != 0 && access->epromWriteEnabled == 0) {
        messagesOf(record).err("Cannot change EPROM Write Enable if EPROM already mapped in\n");
        return 0;
    }
    // Open already: reading the moved registers again would lose what the
    // restore must put back.
    if (record->windowMoved != 0) {
        return 1;
    }
    std::uint32_t aperture1 = 0;
    std::uint32_t aperture2 = 0;
    std::uint32_t romBase = 0;
    const PciStatus status1 = pciReadConfigDword(record->cardAddress, PCI_BASE_ADDRESS_1, &aperture1);
    const PciStatus status2 = pciReadConfigDword(record->cardAddress, PCI_BASE_ADDRESS_2, &aperture2);
    const PciStatus statusRom = pciReadConfigDword(record->cardAddress, PCI_ROM_ADDRESS, &romBase);
    aperture1 &= BAR_BASE_BITS;
    aperture2 &= BAR_BASE_BITS;
    access->epromWriteEnabled = 1;
    // Without the three values there is no window, and nothing to put back.
    if (status1 != PCI_SUCCESSFUL || status2 != PCI_SUCCESSFUL || statusRom != PCI_SUCCESSFUL) {
        return 0;
    }
    // A write that fails, or that the card does not take, leaves the pages to
    // go wherever the range decodes: aperture memory that reads them back
    // correctly over an EPROM that never changes. Only registers that hold
    // what was written open the window.
    // The ROM is switched on only once aperture 2 has left its range.
    const Move aperture = moveRegister(record->cardAddress, PCI_BASE_ADDRESS_2, aperture1, BAR_BASE_BITS);
    const Move rom = aperture != Move::held ? Move::refused
                                            : moveRegister(record->cardAddress, PCI_ROM_ADDRESS,
                                                           aperture2 | PCI_ROM_DECODE_ENABLE, ROM_DECODE_BITS);
    if (rom != Move::held) {
        return failWindow(record, aperture, rom, aperture1, aperture2, romBase);
    }
    record->savedRomBase = romBase;
    record->memory1.physicalBase = aperture1;
    record->epromRegion.physicalBase = aperture2;
    record->windowMoved = 1;
    return 1;
}

int restoreEpromWindow(DeviceRecord* record) {
    // A window never moved holds nothing read from the card to put back.
    if (record->windowMoved == 0) {
        return 1;
    }
    return putBackRegisters(record, true, record->savedRomBase & ~PCI_ROM_DECODE_ENABLE, true,
                            record->epromRegion.physicalBase, record->memory1.physicalBase);
}
