// The card update: everything that touches the card once a valid image is in
// the run's image buffer, from the PCI BIOS to closing the card.
#include "app/card_update.h"

#include <cstdio>

#include "app/card_choice.h"
#include "app/flash_part_choice.h"
#include "app/run_notices.h"
#include "app/walk_notices.h"
#include "app/walk_time_notice.h"
#include "card/card_ids.h"
#include "card/device_list.h"
#include "card/device_opening.h"
#include "card/region_mapping.h"
#include "card/region_release.h"
#include "card/whole_eprom_read.h"
#include "common/message_sink.h"
#include "eprom/page_comparison.h"
#include "eprom/page_programming.h"
#include "eprom/rom_access.h"
#include "image/image_file.h"
#include "image/personalise.h"

namespace {

// Reports the BIOS in the run's ROM buffer, as read from the EPROM. Returns
// 1 when it is a valid BIOS image.
int reportRomInPlace(const Run& run) {
    MessageSink& messages = messagesOf(run);
    const std::uint8_t* rom = run.romBuffer;
    if (checkImage(rom) != IMAGE_VALID) {
        return 0;
    }
    if (shown(run.options, CHECKSUM_MESSAGE)) {
        messages.out("Current BIOS check sum = %d\n", rom[IMAGE_CHECKSUM_OFFSET]);
    }
    if (shown(run.options, PROGRESS_MESSAGES)) {
        messages.out("Current BIOS version = %d.%d\n", rom[IMAGE_VERSION_MAJOR_OFFSET], rom[IMAGE_VERSION_MINOR_OFFSET]);
    }
    return 1;
}

// 1 when the image may be written: made for this card, or forced after a warning.
int acceptImage(const Run& run, pciAddress card) {
    MessageSink& messages = messagesOf(run);
    const RunOptions& options = run.options;
    if (imageMatchesCard(run.imageBuffer, options.cardVendorId, options.cardDeviceId)) {
        return 1;
    }
    if (!options.forceLoad) {
        messages.err("Incorrect BIOS for this card.\n");
        explainImageForAnotherCard(messages, run.imageBuffer, options, card);
        return 0;
    }
    messages.err("++++++++++++++++++++++++++++++++++++++++++++++++++\n\n");
    messages.err("WARNING: Incorrect BIOS is being loaded onto card.\n");
    messages.err("++++++++++++++++++++++++++++++++++++++++++++++++++\n\n");
    explainImageForAnotherCard(messages, run.imageBuffer, options, card);
    return 1;
}

// Tells the host the card is closed; 0 when it says the card is left changed.
int cardClosed(const RunHooks* hooks) {
    return hooks == nullptr || hooks->cardClosed == nullptr || hooks->cardClosed(hooks->context) != 0;
}

// Verification and dry run: the pages compared instead of walked, nothing
// stored. A verification tells whether the EPROM holds the image; a dry run
// what a write would do.
RunOutcome compareImage(Run& run, const EpromBus& bus, std::int32_t imageLength) {
    MessageSink& messages = messagesOf(run);
    const RunOptions& options = run.options;
    const bool dryRun = run.mode == RunMode::DryRun;
    if (dryRun && shown(options, PROGRESS_MESSAGES)) {
        messages.errText("romsmith: dry run: the flash part asked its product ID (command stores only, no data), the pages "
                   "compared as the write would take them, nothing written ('.' = unchanged  'W' = would be "
                   "written)\n");
    }
    const ComparisonSettings settings = {dryRun ? options.updateAll : 0,
                                         dryRun && shown(options, PROGRESS_MESSAGES) ? 1 : 0,
                                         dryRun ? run.flashPart : nullptr};
    comparePages(bus, imageLength, run.imageBuffer, settings, &run.comparison);
    announceComparison(messages, run.mode, run.comparison, options);
    if (run.comparison.differingCount == 0) {
        return RunOutcome::Unchanged;
    }
    return dryRun ? RunOutcome::WouldWrite : RunOutcome::Differs;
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

// 1 when the walk of the image will store: with -a, or where a page of it,
// padded as the walk pads it, differs from the EPROM as read.
int walkStores(Run& run, std::int32_t imageLength) {
    const std::uint32_t padded = padToWholePage(imageLength, run.imageBuffer);
    if (padded == 0) {
        return 0;
    }
    return run.options.updateAll ||
           romBytesDiffer(run.imageBuffer, run.romBuffer,
                          static_cast<std::int32_t>(padded < IMAGE_MAX_LENGTH ? padded : IMAGE_MAX_LENGTH));
}

RunOutcome writeImage(Run& run, const EpromBus& bus, std::int32_t imageLength, int romValid) {
    MessageSink& messages = messagesOf(run);
    const RunOptions& options = run.options;
    const RunHooks* hooks = run.hooks;
    std::uint8_t* image = run.imageBuffer;
    if (shown(options, PROGRESS_MESSAGES)) {
        messages.out("New BIOS version     = %d.%d\n", image[IMAGE_VERSION_MAJOR_OFFSET],
                    image[IMAGE_VERSION_MINOR_OFFSET]);
    }
    if (romValid && run.mode != RunMode::Verify) {
        noteVersionChange(messages, run.romBuffer, image, options, run.mode == RunMode::DryRun);
    }
    if (!options.rawLoad) {
        imageLength = extendShortImage(image, imageLength);
        PersonaliseInput input = {options.subsystemVendorId, options.subsystemBoardId,
                                  options.maxMemoryClock,    options.cardVendorId,
                                  options.cardDeviceId,      romValid ? run.romBuffer : nullptr};
        if (!romValid && hooks != nullptr && hooks->romStandIn != nullptr) {
            input.romInPlace = hooks->romStandIn(hooks->context, input);
        }
        personaliseImage(image, imageLength, input);
    }
    if (hooks != nullptr && hooks->imageReady != nullptr) {
        hooks->imageReady(hooks->context, image, imageLength);
    }
    if (run.mode != RunMode::Write) {
        return compareImage(run, bus, imageLength);
    }
    const int stores = walkStores(run, imageLength);
    if (hooks != nullptr && hooks->beforeWalk != nullptr && !hooks->beforeWalk(hooks->context, stores)) {
        return RunOutcome::Refused;  // nothing stored; the host said why
    }
    if (stores) {
        announceWrite(run);
        announceWalkTime(run, imageLength);
    }
    const ProgrammingSettings settings = {options.updateAll, shown(options, PROGRESS_MESSAGES) ? 1 : 0, run.sink,
                                          run.flashPart};
    PageWalkResult& walk = run.walk;
    // Pages cover whole 128-byte units, so a complete walk may return more than
    // the length; a count below it means pages were left unwritten.
    const std::int32_t covered = programImage(bus, imageLength, image, settings, &walk);
    if (walk.vetoed) {
        return RunOutcome::Refused;  // stopped before the first store; the sink said why
    }
    if (walk.pagesWritten > 0 && hooks != nullptr && hooks->romReadBack != nullptr) {
        readRom(bus, 0, run.romBuffer, IMAGE_MAX_LENGTH);
        hooks->romReadBack(hooks->context, run.romBuffer);
    }
    if (covered < imageLength || walk.badPageCount > 0) {
        messages.err("Error: ROM write failed\n");
        return RunOutcome::Failed;
    }
    return walk.pagesWritten > 0 ? RunOutcome::Written : RunOutcome::Unchanged;
}

}  // namespace

int cardChosen(Run& run) { return cardChosenFor(run, "write"); }

RunOutcome updateCard(Run& run, std::int32_t imageLength) {
    RunOptions& options = run.options;
    const RunHooks* hooks = run.hooks;
    DeviceRecord record = {};
    if (!run.cardsSearched) {
        run.cards.devices = initPciAccess(messagesOf(run));
    } else if (run.searchStatus != PCI_SUCCESSFUL) {
        reportMissingPciBios(messagesOf(run), run.searchStatus);  // where the search would have said it
    }
    const DeviceList& devices = run.cards.devices;
    if (hooks != nullptr && hooks->cardOpening != nullptr && options.deviceNumber < devices.deviceCount) {
        hooks->cardOpening(hooks->context, devices.addresses[options.deviceNumber]);
    }
    if (openDevice(&record, &run.cards, options.deviceNumber) != 1) {
        cardClosed(hooks);
        return RunOutcome::Failed;
    }
    CardIds ids = {options.cardVendorId, options.cardDeviceId};
    readCardIds(&record, &ids);
    options.cardVendorId = ids.vendorId;
    options.cardDeviceId = ids.deviceId;
    if (hooks != nullptr && hooks->cardOpened != nullptr) {
        hooks->cardOpened(hooks->context, options.deviceNumber, record.cardAddress, ids.vendorId, ids.deviceId);
    }
    RunOutcome outcome = RunOutcome::Failed;
    EpromBus bus = {};
    if (readWholeEprom(&record, &bus, run.romBuffer) == 1) {
        int romValid = reportRomInPlace(run);
        if (hooks != nullptr && hooks->romRead != nullptr) {
            hooks->romRead(hooks->context, run.romBuffer, romValid);
        }
        // The part is asked what it is only once the image is accepted, and
        // before anything is personalised or stored. A dry run asks too, so
        // that it refuses a part as the write would and predicts the write
        // as the part takes it; a verification only reads.
        outcome = acceptImage(run, record.cardAddress) && (run.mode == RunMode::Verify || chooseFlashPart(run, bus))
                      ? writeImage(run, bus, imageLength, romValid)
                      : RunOutcome::Refused;
    }
    closeDevice(&record);
    const int putBack = cardClosed(hooks);
    // A register the window moved and could not put back leaves the card
    // unfit for use until a reboot, whatever the pages came to.
    return run.cards.epromRestoreFailed != 0 || !putBack ? RunOutcome::Failed : outcome;
}
