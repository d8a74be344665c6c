#include "card/companion_chip.h"

#include <cstdio>

#include "card/base_read_failure.h"
#include "card/card_hardware.h"
#include "card/chip_table.h"
#include "common/message_sink.h"

namespace {
constexpr pciAddress FUNCTION_NUMBER_BITS = 0x0007;
}  // namespace

int findCompanion(pciAddress cardAddress, pciAddress* companionAddress) {
    // With several cards, each with its companion, the card's own is not the
    // one of the card's index: the companions of the other slots are passed
    // over, untouched. The search index is 16-bit, which bounds the walk.
    for (std::uint32_t index = 0; index <= 0xFFFF; ++index) {
        pciAddress found = 0;
        if (pciFindDevice(COMPANION_DEVICE_ID, ORVANE_VENDOR_ID, static_cast<std::uint16_t>(index), &found) !=
            PCI_SUCCESSFUL) {
            return 0;
        }
        if ((found & ~FUNCTION_NUMBER_BITS) == (cardAddress & ~FUNCTION_NUMBER_BITS)) {
            *companionAddress = found;
            return 1;
        }
    }
    return 0;
}

std::uint32_t correctedCompanionBase(std::uint32_t cardBase, std::uint32_t target) {
    if (((target ^ cardBase) & BIT17_MASK) != 0) {
        target += BIT17_MASK;  // an addition: a set bit 17 carries into bit 18
    }
    return target;
}

int correctCompanionBit17(DeviceRecord* record) {
    const std::uint8_t targetRegister =
        record->chipKind == ChipKind::AuxiliaryTarget ? PCI_BASE_ADDRESS_3 : PCI_BASE_ADDRESS_4;
    std::uint32_t cardBase = 0;
    std::uint32_t target = 0;
    std::uint32_t companionBase = 0;
    PciStatus status = pciReadConfigDword(record->cardAddress, PCI_BASE_ADDRESS_0, &cardBase);
    status |= pciReadConfigDword(record->cardAddress, targetRegister, &target);
    status |= pciReadConfigDword(record->companionAddress, PCI_BASE_ADDRESS_0, &companionBase);
    if (status == PCI_SUCCESSFUL && ((companionBase ^ cardBase) & BIT17_MASK) != 0) {
        status |= pciWriteConfigDword(record->companionAddress, PCI_BASE_ADDRESS_0,
                                      correctedCompanionBase(cardBase, target));
    }
    if (status != PCI_SUCCESSFUL) {
        messagesOf(record).err("Cannot correct Orbel bit 17 problem[%s].\n", pciStatusName(status));
        return 0;
    }
    status = pciReadConfigDword(record->companionAddress, PCI_BASE_ADDRESS_0, &companionBase);
    if (status != PCI_SUCCESSFUL) {
        return reportBaseReadFailure(messagesOf(record), 0, status);
    }
    record->companionControlRegisters = MemoryRegion{companionBase, COMPANION_REGISTERS_SIZE, 0, 0};
    return 1;
}
