// The card update: everything that touches the card once a valid image is in
// ImageBuffer, from the PCI BIOS to closing the card.
#include <cstdio>

#include "app/flash_part_choice.h"
#include "app/host_sink.h"
#include "app/program_run.h"
#include "app/run_hooks.h"
#include "app/run_options.h"
#include "card/card_eprom_bus.h"
#include "card/card_ids.h"
#include "card/chip_table.h"
#include "card/eprom_window.h"
#include "card/region_mapping.h"
#include "eprom/page_programming.h"
#include "eprom/rom_access.h"
#include "image/image_file.h"
#include "image/personalise.h"

namespace {

// Reads the whole EPROM into RomBuffer and reports the BIOS in place.
// Returns 1 when it is a valid BIOS image.
int readRomInPlace(const EpromBus& bus) {
    readRom(bus, 0, RomBuffer, IMAGE_MAX_LENGTH);
    if (checkImage(RomBuffer) != IMAGE_VALID) {
        return 0;
    }
    if (runOptions.verbosity >= 3) {
        std::printf("Current BIOS check sum = %d\n", RomBuffer[IMAGE_CHECKSUM_OFFSET]);
    }
    if (runOptions.verbosity >= 1) {
        std::printf("Current BIOS version = %d.%d\n", RomBuffer[IMAGE_VERSION_MAJOR_OFFSET],
                    RomBuffer[IMAGE_VERSION_MINOR_OFFSET]);
    }
    return 1;
}

// 1 when the image may be written: made for this card, or forced after a warning.
int acceptImage() {
    if (imageMatchesCard(ImageBuffer, runOptions.cardVendorId, runOptions.cardDeviceId)) {
        return 1;
    }
    if (!runOptions.forceLoad) {
        std::fprintf(stderr, "Incorrect BIOS for this card.\n");
        return 0;
    }
    std::fprintf(stderr, "++++++++++++++++++++++++++++++++++++++++++++++++++\n\n");
    std::fprintf(stderr, "WARNING: Incorrect BIOS is being loaded onto card.\n");
    std::fprintf(stderr, "++++++++++++++++++++++++++++++++++++++++++++++++++\n\n");
    return 1;
}

// An image shorter than the span the checksum covers is extended with the
// pad byte to fill it. Personalised and checksummed as it stands, it would
// leave the EPROM's first 32 KB as the image, the pad and whatever the old
// BIOS left behind, which add up to anything: the next run would find no
// valid BIOS in place and the board would lose its subsystem IDs and memory
// clock. Returns the length to personalise and program.
std::int32_t extendShortImage(std::uint8_t* image, std::int32_t length) {
    for (std::int32_t i = length; i < CHECKSUM_SPAN; ++i) {
        image[i] = ROM_PAD_BYTE;
    }
    return length < CHECKSUM_SPAN ? CHECKSUM_SPAN : length;
}

RunOutcome writeImage(const EpromBus& bus, std::int32_t imageLength, int romValid) {
    if (runOptions.verbosity >= 1) {
        std::printf("New BIOS version     = %d.%d\n", ImageBuffer[IMAGE_VERSION_MAJOR_OFFSET],
                    ImageBuffer[IMAGE_VERSION_MINOR_OFFSET]);
    }
    if (!runOptions.rawLoad) {
        imageLength = extendShortImage(ImageBuffer, imageLength);
        PersonaliseInput input = {runOptions.subsystemVendorId, runOptions.subsystemBoardId,
                                  runOptions.maxMemoryClock,    runOptions.cardVendorId,
                                  runOptions.cardDeviceId,      romValid ? RomBuffer : nullptr};
        if (!romValid && runHooks != nullptr && runHooks->romStandIn != nullptr) {
            input.romInPlace = runHooks->romStandIn(runHooks->context, input);
        }
        personaliseImage(ImageBuffer, imageLength, input);
    }
    if (runHooks != nullptr && runHooks->imageReady != nullptr) {
        runHooks->imageReady(runHooks->context, ImageBuffer, imageLength);
    }
    const ProgrammingSettings settings = {runOptions.updateAll, runOptions.verbosity, hostProgrammingSink(), runFlashPart};
    PageWalkResult& walk = mutableRunPageWalk();
    // Pages cover whole 128-byte units, so a complete walk may return more than
    // the length; a count below it means pages were left unwritten.
    const std::int32_t covered = programImage(bus, imageLength, ImageBuffer, settings, &walk);
    if (walk.vetoed) {
        return RunOutcome::Refused;  // stopped before the first store; the sink said why
    }
    if (covered < imageLength || walk.badPageCount > 0) {
        std::fprintf(stderr, "Error: ROM write failed\n");
        return RunOutcome::Failed;
    }
    return walk.pagesWritten > 0 ? RunOutcome::Written : RunOutcome::Unchanged;
}

}  // namespace

RunOutcome updateCard(std::int32_t imageLength) {
    DeviceRecord record = {};
    initPciAccess();
    if (openDevice(&record, runOptions.deviceNumber) != 1) {
        return RunOutcome::Failed;
    }
    CardIds ids = {runOptions.cardVendorId, runOptions.cardDeviceId};
    readCardIds(&record, &ids);
    runOptions.cardVendorId = ids.vendorId;
    runOptions.cardDeviceId = ids.deviceId;
    if (runHooks != nullptr && runHooks->cardOpened != nullptr) {
        runHooks->cardOpened(runHooks->context, runOptions.deviceNumber, record.cardAddress, ids.vendorId,
                             ids.deviceId);
    }
    RunOutcome outcome = RunOutcome::Failed;
    if (enableEpromWrite(&record) != 1 || mapEpromRegion(&record) != 1) {
        std::fprintf(stderr, "ERROR: Could not access EPROM for writing.\n");
    } else {
        const EpromBus bus = cardEpromBus(&record);
        int romValid = readRomInPlace(bus);
        if (runHooks != nullptr && runHooks->romRead != nullptr) {
            runHooks->romRead(runHooks->context, RomBuffer, romValid);
        }
        // The part is asked what it is only once the image is accepted, and
        // before anything is personalised or stored.
        outcome = acceptImage() && chooseFlashPart(bus, RomBuffer) ? writeImage(bus, imageLength, romValid)
                                                                    : RunOutcome::Refused;
    }
    closeDevice(&record);
    // A register the window moved and could not put back leaves the card
    // unfit for use until a reboot, whatever the pages came to.
    return epromRestoreFailed != 0 ? RunOutcome::Failed : outcome;
}
