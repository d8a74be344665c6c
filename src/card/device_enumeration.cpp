// Finding the PCI BIOS and listing the supported cards present, in chip table
// order; a card's place in the list is its device number.
#include <cstdio>

#include "card/chip_table.h"
#include "card/device_list.h"
#include "common/message_sink.h"

DeviceList initPciAccess(MessageSink& messages) {
    PciStatus status = PCI_SUCCESSFUL;
    const DeviceList list = searchPciCards(&status, nullptr);
    if (status != PCI_SUCCESSFUL) {
        reportMissingPciBios(messages, status);
    }
    return list;
}

DeviceList searchPciCards(PciStatus* biosStatus, const ChipEntry** chips) {
    DeviceList list{};
    std::uint8_t hardwareMechanism = 0;
    std::uint8_t interfaceMajor = 0;
    std::uint8_t interfaceMinor = 0;
    std::uint8_t lastBus = 0;
    *biosStatus = pciBiosPresent(&hardwareMechanism, &interfaceMajor, &interfaceMinor, &lastBus);
    if (*biosStatus != PCI_SUCCESSFUL) {
        return list;
    }
    list.pciBusCount = lastBus + 1;
    list.deviceCount = enumerateDevices(list.addresses, chips);
    return list;
}

void reportMissingPciBios(MessageSink& messages, PciStatus status) {
    messages.err("Cannot find PCI BIOS Interface [%s].\n", pciStatusName(status));
}

int enumerateDevices(pciAddress* list, const ChipEntry** chips) {
    int count = 0;
    for (const ChipEntry* chip = ChipTable; chip->deviceId != 0; ++chip) {
        if (chip->deviceId == COMPANION_DEVICE_ID) {
            continue;  // the companion sits beside a card; it is no card itself
        }
        for (std::uint16_t index = 0;; ++index) {
            pciAddress address = 0;
            if (pciFindDevice(chip->deviceId, chip->vendorId, index, &address) != PCI_SUCCESSFUL) {
                break;
            }
            list[count] = address;
            if (chips != nullptr) {
                chips[count] = chip;
            }
            ++count;
            if (count == MAX_DEVICES) {
                return count;
            }
        }
    }
    return count;
}
