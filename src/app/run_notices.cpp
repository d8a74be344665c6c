#include "app/run_notices.h"

#include <cstdio>
#include <cstring>

#include "common/fact_text.h"
#include "common/message_sink.h"
#include "image/image_layout.h"
#include "platform/pci_slot_text.h"

namespace {

// The page offsets a line names; beyond them only their number.
constexpr std::uint32_t NAMED_PAGES = 8;

void printOffsets(MessageSink& messages, const std::uint32_t* offsets, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && i < NAMED_PAGES; ++i) {
        messages.err("%s0x%04x", i == 0 ? " at " : ", ", static_cast<unsigned>(offsets[i]));
    }
    if (count > NAMED_PAGES) {
        messages.err(" and %u more", static_cast<unsigned>(count - NAMED_PAGES));
    }
}

const char* chipName(std::uint32_t vendorId, std::uint32_t deviceId) {
    const ChipEntry* chip = findChip(static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(deviceId));
    return chip != nullptr ? chip->displayName : "no supported chip";
}

int versionOf(const std::uint8_t* bios) {
    return bios[IMAGE_VERSION_MAJOR_OFFSET] * 256 + bios[IMAGE_VERSION_MINOR_OFFSET];
}

}  // namespace

void printCardChoices(MessageSink& messages, const DeviceList& devices, const ChipEntry* const* chips) {
    for (int i = 0; i < devices.deviceCount; ++i) {
        char slot[PCI_SLOT_TEXT_SIZE];
        pciSlotText(devices.addresses[i], slot);
        if (i < DEVICE_NUMBERS) {
            messages.err("%s -d%d %s (%s)", i == 0 ? "" : ",", i, slot, chips[i]->displayName);
        } else {
            messages.err(", --slot %s (%s)", slot, chips[i]->displayName);
        }
    }
    if (devices.deviceCount == 0) messages.errText(" none");
}

void announceUnchosenCard(MessageSink& messages, const DeviceList& devices, const ChipEntry* const* chips, const char* purpose) {
    messages.err("romsmith: %d supported cards found and no -d or --slot to say which one to %s:",
                 devices.deviceCount, purpose);
    printCardChoices(messages, devices, chips);
    messages.errText("; give its -d number or --slot (romsmith --list shows them); nothing was read or written\n");
}

void announceEmptySlot(MessageSink& messages, pciAddress address, const DeviceList& devices, const ChipEntry* const* chips) {
    char slot[PCI_SLOT_TEXT_SIZE];
    pciSlotText(address, slot);
    messages.err("romsmith: no supported card at --slot %s; the supported cards:", slot);
    printCardChoices(messages, devices, chips);
    messages.errText("; nothing was read or written\n");
}

void announceSlotAgainstDeviceNumber(MessageSink& messages, const RunOptions& options, int slotCard) {
    char slot[PCI_SLOT_TEXT_SIZE];
    pciSlotText(options.slotAddress, slot);
    messages.err("romsmith: -d%d and --slot %s name two cards (--slot %s is card %d); give one of them, "
                 "or both for the same card; nothing was read or written\n", static_cast<int>(options.deviceNumber),
                 slot, slot, slotCard);
}

void explainUnloadedImage(MessageSink& messages, const char* path, std::int32_t length, int systemError) {
    if (length == 0) {
        messages.err("romsmith: '%s' is empty: it holds no BIOS image\n", path);
    } else if (systemError != 0) {
        messages.err("romsmith: cannot read '%s': %s\n", path, std::strerror(systemError));
    }  // a file too big: the loader's own message says so
}

void explainImageForAnotherCard(MessageSink& messages, const std::uint8_t* image, const RunOptions& options, pciAddress card) {
    const std::uint16_t imageVendor = imageWord(image, IMAGE_PCI_VENDOR_OFFSET);
    const std::uint16_t imageDevice = imageWord(image, IMAGE_PCI_DEVICE_OFFSET);
    char slot[PCI_SLOT_TEXT_SIZE];
    pciSlotText(card, slot);
    char imageIds[PCI_IDS_TEXT_SIZE];
    char cardIds[PCI_IDS_TEXT_SIZE];
    pciIdsText(imageVendor, imageDevice, imageIds);
    pciIdsText(static_cast<std::uint16_t>(options.cardVendorId), static_cast<std::uint16_t>(options.cardDeviceId),
               cardIds);
    messages.err("romsmith: the image is made for %s (%s); card %d at %s is %s (%s)\n", imageIds,
                 chipName(imageVendor, imageDevice), static_cast<int>(options.deviceNumber), slot, cardIds,
                 chipName(options.cardVendorId, options.cardDeviceId));
}

void noteVersionChange(MessageSink& messages, const std::uint8_t* rom, const std::uint8_t* image, const RunOptions& options, bool dryRun) {
    const int inPlace = versionOf(rom);
    const int written = versionOf(image);
    const char* still = dryRun ? "it would be written all the same" : "it is written all the same";
    if (written < inPlace) {
        messages.err("romsmith: the image's BIOS %d.%d is older than the card's %d.%d; %s\n",
                     image[IMAGE_VERSION_MAJOR_OFFSET], image[IMAGE_VERSION_MINOR_OFFSET],
                     rom[IMAGE_VERSION_MAJOR_OFFSET], rom[IMAGE_VERSION_MINOR_OFFSET], still);
    } else if (written == inPlace && shown(options, PROGRESS_MESSAGES)) {
        messages.err("romsmith: the image's BIOS %d.%d is the version the card holds already; %s\n",
                     image[IMAGE_VERSION_MAJOR_OFFSET], image[IMAGE_VERSION_MINOR_OFFSET], still);
    }
}

void announceComparison(MessageSink& messages, RunMode mode, const PageComparison& comparison, const RunOptions& options) {
    const unsigned differing = comparison.differingCount;
    const unsigned pages = comparison.pageCount;
    if (mode == RunMode::DryRun) {
        if (!shown(options, PROGRESS_MESSAGES)) {
            return;
        }
        messages.err("romsmith: dry run: %u of %u pages would be written", differing, pages);
        printOffsets(messages, comparison.differing, differing);
        if (comparison.sectorsErased > 0) {
            messages.err(", and %u sector(s) would be erased", static_cast<unsigned>(comparison.sectorsErased));
        }
        messages.errText("; no data was stored and no backup kept\n");
        return;
    }
    if (differing == 0) {
        if (shown(options, PROGRESS_MESSAGES)) {
            messages.err("romsmith: verified: all %u pages of the EPROM equal the image\n", pages);
        }
        return;
    }
    messages.err("romsmith: %u of %u pages of the EPROM differ from the image", differing, pages);
    printOffsets(messages, comparison.differing, differing);
    messages.errText("; nothing was written\n");
}
