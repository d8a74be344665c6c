#include "hostopts/card_eprom_read.h"

#include "card/card_hardware.h"
#include "card/chip_table.h"
#include "card/device_list.h"
#include "card/device_opening.h"
#include "card/device_record.h"
#include "card/region_mapping.h"
#include "card/region_release.h"
#include "card/whole_eprom_read.h"
#include "common/fact_text.h"
#include "hostopts/bios_summary.h"
#include "hostopts/register_snapshot.h"
#include "platform/pci_slot_text.h"

namespace hostopts {

std::string slotText(pciAddress address) {
    char text[PCI_SLOT_TEXT_SIZE];
    pciSlotText(address, text);
    return text;
}

std::string cardIdsText(const ListedCard& card) {
    char text[PCI_IDS_TEXT_SIZE];
    pciIdsText(card.vendorId, card.deviceId, text);
    return text;
}

std::vector<ListedCard> listedCards(CardAccess& access) {
    if (access.devices.pciBusCount == 0) {
        access.devices = initPciAccess(messagesOf(access));
    }
    std::vector<ListedCard> cards;
    for (int i = 0; i < access.devices.deviceCount; ++i) {
        ListedCard card;
        card.index = i;
        card.address = access.devices.addresses[i];
        card.slot = slotText(card.address);
        pciReadConfigWord(card.address, PCI_VENDOR_ID_REGISTER, &card.vendorId);
        pciReadConfigWord(card.address, PCI_DEVICE_ID_REGISTER, &card.deviceId);
        const ChipEntry* chip = findChip(card.vendorId, card.deviceId);
        card.chipName = chip != nullptr ? chip->displayName : "unknown chip";
        cards.push_back(card);
    }
    return cards;
}

EpromReadResult readCardEprom(CardAccess& access, const ListedCard& card, std::vector<std::uint8_t>& eprom) {
    EpromReadResult result;
    // Taken before the opening, so that a failed opening can be undone from it too.
    RegisterSnapshot snapshot = takeRegisterSnapshot(card.address);
    DeviceRecord record = {};
    if (openDevice(&record, &access, card.index) != 1) {
        result.registersRestored = restoreRegisterSnapshot(snapshot);
        return result;
    }
    // A local buffer keeps the caller's eprom as it was when the window is refused.
    std::vector<std::uint8_t> read(EPROM_REGION_SIZE, 0);
    EpromBus bus = {};
    if (readWholeEprom(&record, &bus, read.data()) == 1) {
        eprom = read;
        // Works through the bus that readWholeEprom set up, so it has to come before closeDevice.
        identifyFlashPart(bus, eprom.data(), &result.part);
        result.outcome = EpromRead::done;
    } else {
        result.outcome = EpromRead::windowRefused;
    }
    closeDevice(&record);
    // Comes after closeDevice, so that register changes made by the closing are covered as well.
    result.registersRestored = restoreRegisterSnapshot(snapshot);
    return result;
}

}  // namespace hostopts
