// Opening a listed card into its DeviceRecord: identity, companion chip,
// memory ranges, memory decoding and the control registers mapped.
#include "card/device_opening.h"

#include <cstdio>

#include "card/base_read_failure.h"
#include "card/card_hardware.h"
#include "card/chip_table.h"
#include "card/command_register.h"
#include "card/companion_chip.h"
#include "card/device_record.h"
#include "card/region_mapping.h"
#include "common/message_sink.h"

namespace {

// The ranges behind base address registers 0 to 4, in register order.
struct BaseRange {
    // A pointer to member names the field without a record, so one constant table serves whichever
    // DeviceRecord is being filled.
    MemoryRegion DeviceRecord::*region;
    std::uint32_t size;
};

// The row's position is the base register's number: row i is paired with PCI_BASE_ADDRESS_0 + 4 *
// i, so rows cannot be reordered or dropped freely.
constexpr BaseRange BASE_RANGES[] = {
    {&DeviceRecord::controlRegisters, CONTROL_REGISTERS_SIZE},
    {&DeviceRecord::memory0, MEMORY_APERTURE_SIZE},
    {&DeviceRecord::memory1, MEMORY_APERTURE_SIZE},
    {&DeviceRecord::auxiliaryRegion, AUXILIARY_REGION_SIZE},
    {&DeviceRecord::dummyRegion, DUMMY_REGION_SIZE},
};

int recordBaseRanges(DeviceRecord* record) {
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t registerNumber = static_cast<std::uint8_t>(PCI_BASE_ADDRESS_0 + 4 * i);
        std::uint32_t base = 0;
        const PciStatus status = pciReadConfigDword(record->cardAddress, registerNumber, &base);
        if (status != PCI_SUCCESSFUL) {
            return reportBaseReadFailure(messagesOf(record), i, status);
        }
        // Stored with the type bits; only the EPROM window masks them.
        record->*BASE_RANGES[i].region = MemoryRegion{base, BASE_RANGES[i].size, 0, 0};
    }
    return 1;
}

int recordEpromRange(DeviceRecord* record) {
    std::uint32_t romBase = 0;
    const PciStatus status = pciReadConfigDword(record->cardAddress, PCI_ROM_ADDRESS, &romBase);
    if (status != PCI_SUCCESSFUL) {
        messagesOf(record).err("Cannot read Corvanta CFGRomAddr [%s].\n", pciStatusName(status));
        return 0;
    }
    record->epromRegion = MemoryRegion{romBase & ~PCI_ROM_DECODE_ENABLE, EPROM_REGION_SIZE, 0, 0};
    return 1;
}

}  // namespace

int openDevice(DeviceRecord* record, CardAccess* access, std::int32_t deviceNumber) {
    DeviceList& devices = access->devices;
    MessageSink& messages = messagesOf(*access);
    if (devices.pciBusCount == 0) {
        devices = initPciAccess(messages);
    }
    // Entries past the count name no card (location 0 is some other device),
    // so such a number is refused before anything is configured.
    if (deviceNumber < 0 || deviceNumber >= devices.deviceCount) {
        messages.err("No TARVO/Corvanta Device #%d: %d supported card(s) found.\n",
                     static_cast<int>(deviceNumber), devices.deviceCount);
        return 0;
    }
    record->access = access;
    record->deviceNumber = deviceNumber;
    record->cardAddress = devices.addresses[deviceNumber];
    record->windowMoved = 0;

    const PciStatus status = pciReadConfigWord(record->cardAddress, PCI_DEVICE_ID_REGISTER, &record->deviceId);
    if (status != PCI_SUCCESSFUL) {
        messages.err("Cannot Read PCI Device ID : %s\n", pciStatusName(status));
        return 0;
    }
    record->chipKind = chipKindOf(record->deviceId);

    record->companionPresent = 0;
    pciAddress companion = 0;
    if (findCompanion(record->cardAddress, &companion)) {
        record->companionPresent = 1;
        record->companionAddress = companion;
        if (!correctCompanionBit17(record)) {
            return 0;
        }
    }

    if (!recordBaseRanges(record) || !recordEpromRange(record)) {
        return 0;
    }
    if (enableMemorySpace(record->cardAddress) != PCI_SUCCESSFUL) {
        messages.err("Cannot set Corvanta PCI Command Register\n");
        return 0;
    }
    return mapControlRegisters(record) == 1 ? 1 : 0;
}
