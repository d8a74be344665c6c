#include "app/run_notices.h"

#include <cstdio>
#include <cstring>

#include "common/fact_text.h"
#include "image/image_layout.h"
#include "platform/pci_slot_text.h"

namespace {

// The page offsets a line names; beyond them only their number.
constexpr std::uint32_t NAMED_PAGES = 8;

void printOffsets(const std::uint32_t* offsets, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && i < NAMED_PAGES; ++i) {
        std::fprintf(stderr, "%s0x%04x", i == 0 ? " at " : ", ", static_cast<unsigned>(offsets[i]));
    }
    if (count > NAMED_PAGES) {
        std::fprintf(stderr, " and %u more", static_cast<unsigned>(count - NAMED_PAGES));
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

void printCardChoices(const DeviceList& devices, const ChipEntry* const* chips) {
    for (int i = 0; i < devices.deviceCount; ++i) {
        char slot[PCI_SLOT_TEXT_SIZE];
        pciSlotText(devices.addresses[i], slot);
        if (i < DEVICE_NUMBERS) {
            std::fprintf(stderr, "%s -d%d %s (%s)", i == 0 ? "" : ",", i, slot, chips[i]->displayName);
        } else {
            std::fprintf(stderr, ", --slot %s (%s)", slot, chips[i]->displayName);
        }
    }
    if (devices.deviceCount == 0) std::fputs(" none", stderr);
}

void announceUnchosenCard(const DeviceList& devices, const ChipEntry* const* chips, const char* purpose) {
    std::fprintf(stderr, "romsmith: %d supported cards found and no -d or --slot to say which one to %s:",
                 devices.deviceCount, purpose);
    printCardChoices(devices, chips);
    std::fputs("; give its -d number or --slot (romsmith --list shows them); nothing was read or written\n", stderr);
}

void announceEmptySlot(pciAddress address, const DeviceList& devices, const ChipEntry* const* chips) {
    char slot[PCI_SLOT_TEXT_SIZE];
    pciSlotText(address, slot);
    std::fprintf(stderr, "romsmith: no supported card at --slot %s; the supported cards:", slot);
    printCardChoices(devices, chips);
    std::fputs("; nothing was read or written\n", stderr);
}

void announceSlotAgainstDeviceNumber(const RunOptions& options, int slotCard) {
    char slot[PCI_SLOT_TEXT_SIZE];
    pciSlotText(options.slotAddress, slot);
    std::fprintf(stderr, "romsmith: -d%d and --slot %s name two cards (--slot %s is card %d); give one of them, "
                 "or both for the same card; nothing was read or written\n", static_cast<int>(options.deviceNumber),
                 slot, slot, slotCard);
}

void explainUnloadedImage(const char* path, std::int32_t length, int systemError) {
    if (length == 0) {
        std::fprintf(stderr, "romsmith: '%s' is empty: it holds no BIOS image\n", path);
    } else if (systemError != 0) {
        std::fprintf(stderr, "romsmith: cannot read '%s': %s\n", path, std::strerror(systemError));
    }  // a file too big: the loader's own message says so
}

void explainImageForAnotherCard(const std::uint8_t* image, const RunOptions& options, pciAddress card) {
    const std::uint16_t imageVendor = imageWord(image, IMAGE_PCI_VENDOR_OFFSET);
    const std::uint16_t imageDevice = imageWord(image, IMAGE_PCI_DEVICE_OFFSET);
    char slot[PCI_SLOT_TEXT_SIZE];
    pciSlotText(card, slot);
    char imageIds[PCI_IDS_TEXT_SIZE];
    char cardIds[PCI_IDS_TEXT_SIZE];
    pciIdsText(imageVendor, imageDevice, imageIds);
    pciIdsText(static_cast<std::uint16_t>(options.cardVendorId), static_cast<std::uint16_t>(options.cardDeviceId),
               cardIds);
    std::fprintf(stderr, "romsmith: the image is made for %s (%s); card %d at %s is %s (%s)\n", imageIds,
                 chipName(imageVendor, imageDevice), static_cast<int>(options.deviceNumber), slot, cardIds,
                 chipName(options.cardVendorId, options.cardDeviceId));
}

void noteVersionChange(const std::uint8_t* rom, const std::uint8_t* image, const RunOptions& options, bool dryRun) {
    const int inPlace = versionOf(rom);
    const int written = versionOf(image);
    const char* still = dryRun ? "it would be written all the same" : "it is written all the same";
    if (written < inPlace) {
        std::fprintf(stderr, "romsmith: the image's BIOS %d.%d is older than the card's %d.%d; %s\n",
                     image[IMAGE_VERSION_MAJOR_OFFSET], image[IMAGE_VERSION_MINOR_OFFSET],
                     rom[IMAGE_VERSION_MAJOR_OFFSET], rom[IMAGE_VERSION_MINOR_OFFSET], still);
    } else if (written == inPlace && shown(options, PROGRESS_MESSAGES)) {
        std::fprintf(stderr, "romsmith: the image's BIOS %d.%d is the version the card holds already; %s\n",
                     image[IMAGE_VERSION_MAJOR_OFFSET], image[IMAGE_VERSION_MINOR_OFFSET], still);
    }
}

void announceComparison(RunMode mode, const PageComparison& comparison, const RunOptions& options) {
    const unsigned differing = comparison.differingCount;
    const unsigned pages = comparison.pageCount;
    if (mode == RunMode::DryRun) {
        if (!shown(options, PROGRESS_MESSAGES)) {
            return;
        }
        std::fprintf(stderr, "romsmith: dry run: %u of %u pages would be written", differing, pages);
        printOffsets(comparison.differing, differing);
        if (comparison.sectorsErased > 0) {
            std::fprintf(stderr, ", and %u sector(s) would be erased", static_cast<unsigned>(comparison.sectorsErased));
        }
        std::fputs("; no data was stored and no backup kept\n", stderr);
        return;
    }
    if (differing == 0) {
        if (shown(options, PROGRESS_MESSAGES)) {
            std::fprintf(stderr, "romsmith: verified: all %u pages of the EPROM equal the image\n", pages);
        }
        return;
    }
    std::fprintf(stderr, "romsmith: %u of %u pages of the EPROM differ from the image", differing, pages);
    printOffsets(comparison.differing, differing);
    std::fputs("; nothing was written\n", stderr);
}
