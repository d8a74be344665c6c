#include "hostopts/run_follower.h"

#include <ctime>
#include <vector>

#include "app/run_outcome.h"
#include "app/stand_in_notice.h"
#include "hostopts/backup_guard.h"
#include "hostopts/board_identity.h"
#include "hostopts/card_eprom_read.h"
#include "hostopts/bios_summary.h"
#include "image/image_layout.h"
#include "hostopts/run_record.h"

namespace hostopts {

namespace {

FollowedRun& followedBy(void* context) { return *static_cast<FollowedRun*>(context); }

void cardOpened(void* context, std::int32_t deviceNumber, pciAddress address, std::uint32_t vendorId,
                std::uint32_t deviceId) {
    FollowedRun& follower = followedBy(context);
    follower.card = {slotText(address), static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(deviceId)};
    follower.record.card = OpenedCard{deviceNumber, follower.card.slot, follower.card.vendorId, follower.card.deviceId};
}

void romRead(void* context, const std::uint8_t* rom, int) {
    FollowedRun& follower = followedBy(context);
    follower.rom = rom;
    follower.record.biosBefore = summariseBios(std::vector<std::uint8_t>(rom, rom + EPROM_BYTES));
}

const std::uint8_t* romStandIn(void* context, const PersonaliseInput& input) {
    FollowedRun& follower = followedBy(context);
    const GivenFields given{.subsystemVendor = input.subsystemVendorId != 0,
                            .subsystemBoard = input.subsystemBoardId != 0,
                            .memoryClock = input.maxMemoryClock != 0};
    auto backup = identityForInvalidRom(follower.backup.folder, follower.card, given);
    if (!backup) {
        return nullptr;
    }
    follower.standIn = backup->eprom;
    return follower.standIn.data();
}

void imageReady(void* context, const std::uint8_t* image, std::int32_t length) {
    FollowedRun& follower = followedBy(context);
    follower.imageVersion = std::to_string(image[IMAGE_VERSION_MAJOR_OFFSET]) + "." +
                            std::to_string(image[IMAGE_VERSION_MINOR_OFFSET]);
    follower.imageLength = length;
}

int beforeFirstStore(void* context, std::uint32_t offset) {
    FollowedRun& follower = followedBy(context);
    if (!keepBackupBeforeFirstStore(follower.backup, follower.card, follower.rom, std::time(nullptr), follower.record)) {
        return 0;
    }
    const ProgrammingSink* host = &follower.hostSink;
    if (host->beforeFirstStore != nullptr && !host->beforeFirstStore(host->context, offset)) {
        return 0;
    }
    follower.record.storeReached = true;
    follower.record.imageVersion = follower.imageVersion;
    return 1;
}

// Counted page by page rather than taken from the walk's result at its end:
// a run cut off mid-walk (a power cut on the virtual PC) still reports what
// it wrote.
void pageDone(void* context, const PageReport& page) {
    FollowedRun& follower = followedBy(context);
    if (page.outcome != PAGE_UNCHANGED) {
        ++follower.record.pagesWritten;
        if (page.tries > 1) ++follower.record.pagesRetried;
        if (page.outcome == PAGE_BAD) follower.record.failedOffsets.push_back(page.offset);
    }
    const ProgrammingSink* host = &follower.hostSink;
    if (host->pageDone != nullptr) host->pageDone(host->context, page);
}

void walkDone(void* context, const PageWalkResult& result) {
    FollowedRun& follower = followedBy(context);
    const ProgrammingSink* host = &follower.hostSink;
    if (host->walkDone != nullptr) host->walkDone(host->context, result);
    // After a failed walk the board's values need not be typed in again when
    // this run's backup holds a sound BIOS: the next run takes them from it.
    const RunRecord& record = follower.record;
    const bool failed = result.vetoed == 0 && (result.complete == 0 || result.badPageCount > 0);
    if (failed && record.backupPath && record.biosBefore && record.biosBefore->valid) {
        announceBackupForNextRun(record.backupPath->c_str());
    }
}

void pause(void* context, std::uint32_t microseconds) {
    const ProgrammingSink* host = &followedBy(context).hostSink;
    host->pause(host->context, microseconds);
}

// A part that took the product-ID commands as data holds them now: the
// EPROM as read before them is kept as the backup, to put it back from.
void partIdentified(void* context, const PartIdentity& identity, const FlashPart* writtenAs) {
    FollowedRun& follower = followedBy(context);
    follower.record.part = identity;
    follower.record.writtenAs = writtenAs != nullptr ? writtenAs->name : "";
    if (identity.arrayChanged && follower.rom != nullptr) {
        keepBackupBeforeFirstStore(follower.backup, follower.card, follower.rom, std::time(nullptr), follower.record);
    }
}

}  // namespace

void followRun(FollowedRun& followed, Run& run, const ProgrammingSink* hostSink) {
    const BackupSettings backup = followed.backup;
    followed = FollowedRun{};
    followed.backup = backup;
    if (hostSink != nullptr) followed.hostSink = *hostSink;
    followed.run = &run;
    followed.hooks = {&followed, cardOpened, romRead, romStandIn, imageReady, partIdentified};
    // The host's pause only where it has one: without, the walk polls on.
    followed.sink = {&followed, beforeFirstStore, pageDone, walkDone,
                     followed.hostSink.pause != nullptr ? pause : nullptr};
    run.hooks = &followed.hooks;
    run.sink = &followed.sink;
}

int noteProgramOutcome(FollowedRun& followed) {
    const RunOutcome outcome = followed.run != nullptr ? followed.run->outcome : RunOutcome::Failed;
    followed.record.programOutcome = outcome;
    return exitStatusFor(outcome);
}

}  // namespace hostopts
