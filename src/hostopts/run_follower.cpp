#include "hostopts/run_follower.h"

#include <cstdio>
#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "app/run_outcome.h"
#include "app/stand_in_notice.h"
#include "common/ending_signals.h"
#include "common/message_sink.h"
#include "hostopts/backup_guard.h"
#include "hostopts/board_identity.h"
#include "hostopts/card_eprom_read.h"
#include "hostopts/bios_summary.h"
#include "hostopts/run_record.h"
#include "hostopts/run_signals.h"

namespace hostopts {

namespace {

FollowedRun& followedBy(void* context) { return *static_cast<FollowedRun*>(context); }

// A verification or a dry run leaves the card exactly as it was found: every
// register that the opening and the EPROM window moved is put back, as the
// host commands that read a card do.
void cardOpening(void* context, pciAddress address) {
    FollowedRun& follower = followedBy(context);
    if (follower.run != nullptr && follower.run->mode != RunMode::Write) {
        follower.registers = takeRegisterSnapshot(address);
    }
}

// Puts back what a verification or a dry run moved; 0 when a register
// stays changed.
int putBackRegisters(FollowedRun& follower) {
    MessageSink& messages = messagesOf(follower);
    if (follower.run == nullptr || follower.run->mode == RunMode::Write || follower.registers.functions.empty()) {
        return 1;
    }
    if (restoreRegisterSnapshot(follower.registers)) {
        return 1;
    }
    messages.err("romsmith: the card's configuration registers could not all be put back as they were; "
                 "reboot before using the card\n");
    return 0;
}

void cardOpened(void* context, std::int32_t deviceNumber, pciAddress address, std::uint32_t vendorId,
                std::uint32_t deviceId) {
    FollowedRun& follower = followedBy(context);
    follower.card = {slotText(address), static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(deviceId)};
    follower.record.card = OpenedCard{deviceNumber, follower.card.slot, follower.card.vendorId, follower.card.deviceId};
}

void romRead(void* context, const std::uint8_t* rom, int) {
    FollowedRun& follower = followedBy(context);
    follower.rom = rom;
    follower.record.biosBefore = summariseBios(rom);
}

const std::uint8_t* romStandIn(void* context, const PersonaliseInput& input) {
    FollowedRun& follower = followedBy(context);
    const GivenFields given{.subsystemVendor = input.subsystemVendorId != 0,
                            .subsystemBoard = input.subsystemBoardId != 0,
                            .memoryClock = input.maxMemoryClock != 0};
    auto backup = identityForInvalidRom(messagesOf(follower), follower.backup.folder, follower.card, given, std::time(nullptr));
    if (!backup) {
        return nullptr;
    }
    follower.standIn = backup->eprom;
    return follower.standIn.data();
}

void imageReady(void* context, const std::uint8_t* image, std::int32_t length) {
    FollowedRun& follower = followedBy(context);
    follower.image = summariseImage(image, length);
    follower.imageLength = length;
    follower.imageBytes = image;
}

// What the EPROM holds after the walk, read back: the report's BIOS after,
// and whether it is the image written.
void romReadBack(void* context, const std::uint8_t* rom) {
    FollowedRun& follower = followedBy(context);
    follower.record.biosAfter = summariseBios(rom);
    follower.record.holdsImage =
        follower.imageBytes != nullptr &&
        std::equal(follower.imageBytes, follower.imageBytes + follower.imageLength, rom);
}

// A signal that came before the probe ends the run before its commands.
int beforeProbe(void*) {
    return arrivedRunSignal() == 0;
}

// The backup of the EPROM as the run read it, unless this run has kept it
// already; false after the line that says why it could not be.
bool keepRunBackup(FollowedRun& follower) {
    MessageSink& messages = messagesOf(follower);
    if (follower.record.backupPath) return true;
    return keepBackupBeforeFirstStore(messages, follower.backup, follower.card, follower.rom, std::time(nullptr),
                                      follower.record);
}

// The backup is kept before the walk begins, so that its line stands before
// the row of marks, which then runs whole; none when no page will be written.
int beforeWalk(void* context, int walkStores) {
    FollowedRun& follower = followedBy(context);
    if (arrivedRunSignal() != 0) return 0;
    if (walkStores && !keepRunBackup(follower)) return 0;
    // One that came while the backup was written ends the run here too.
    return arrivedRunSignal() == 0;
}

int beforeFirstStore(void* context, std::uint32_t offset) {
    FollowedRun& follower = followedBy(context);
    // From here until the card is closed no signal cuts the run short.
    holdRunSignals();
    if (arrivedRunSignal() != 0) {
        return 0;  // it came before the first store: none is made
    }
    // Only an EPROM that changed since it was read comes here without the
    // backup it needs; its line ends the marks of the pages before.
    if (follower.backup.write && !follower.record.backupPath) {
        if (offset > 0 && follower.run != nullptr && shown(follower.run->options, PROGRESS_MESSAGES)) {
            messagesOf(follower).errText("\n");
        }
        if (!keepRunBackup(follower)) return 0;
    }
    const ProgrammingSink* host = &follower.hostSink;
    if (host->beforeFirstStore != nullptr && !host->beforeFirstStore(host->context, offset)) {
        return 0;
    }
    follower.record.storeReached = true;
    follower.record.biosWritten = follower.image;
    return 1;
}

// Counted page by page rather than taken from the walk's result at its end:
// a run cut off mid-walk (a power cut on the virtual PC) still reports what
// it wrote.
void pageDone(void* context, const PageReport& page) {
    FollowedRun& follower = followedBy(context);
    noteHeldRunSignals();  // in the order they come, page by page
    if (page.outcome != PAGE_UNCHANGED) {
        ++follower.record.pagesWritten;
        if (page.tries > 1) ++follower.record.pagesRetried;
        if (page.outcome == PAGE_BAD) follower.record.failedOffsets.push_back(page.offset);
    }
    const ProgrammingSink* host = &follower.hostSink;
    if (host->pageDone != nullptr) host->pageDone(host->context, page);
}

// The newest backup of the opened card whose BIOS passes the checks for it.
void noteSoundBackup(FollowedRun& follower) {
    if (!follower.record.card || follower.backup.folder.empty()) return;
    auto sound = newestSoundBackup(follower.backup.folder, follower.card, std::time(nullptr));
    follower.record.soundBackup = sound ? std::optional<std::string>(sound->path) : std::nullopt;
}

void walkDone(void* context, const PageWalkResult& result) {
    FollowedRun& follower = followedBy(context);
    const ProgrammingSink* host = &follower.hostSink;
    if (host->walkDone != nullptr) host->walkDone(host->context, result);
    follower.record.sectorsErased = static_cast<int>(result.sectorsErased);
    // After a failed walk the board's values need not be typed in again when
    // this run's backup holds a sound BIOS: the next run takes them from it.
    // Only a backup whose BIOS passes the checks for this card is named: never
    // one of an EPROM that an earlier failed write left broken.
    RunRecord& record = follower.record;
    noteSoundBackup(follower);
    const bool failed = result.vetoed == 0 && (result.complete == 0 || result.badPageCount > 0);
    if (failed && record.soundBackup) {
        announceBackupForNextRun(messagesOf(follower), record.soundBackup->c_str());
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
        keepRunBackup(follower);
    }
}

// Names the signal that came, once; true when one did.
bool announceSignal(MessageSink& messages, RunRecord& record) {
    if (record.signal != 0 || arrivedRunSignal() == 0) return record.signal != 0;
    record.signal = arrivedRunSignal();
    const std::string name = signals::signalName(record.signal);
    if (record.storeReached) {
        messages.err("romsmith: %s came while the EPROM was being written; it waited until the write was "
                     "finished and the card's EPROM window put back\n", name.c_str());
    } else {
        messages.err("romsmith: %s came before the first store into the EPROM: nothing was written to the "
                     "card, and the run ends here\n", name.c_str());
    }
    return true;
}

// The card is closed, its window put back (also after a failed opening):
// what a verification moved goes back too, and only then are the signals
// held since the first store taken.
int cardClosed(void* context) {
    FollowedRun& follower = followedBy(context);
    const int putBack = putBackRegisters(follower);
    releaseRunSignals();
    announceSignal(messagesOf(follower), follower.record);
    return putBack;
}

}  // namespace

void followRun(FollowedRun& followed, Run& run, const ProgrammingSink* hostSink) {
    // What the hooks saw of an earlier run is forgotten; the record and the
    // backup settings are the caller's and stay as it made them.
    RunRecord record = std::move(followed.record);
    const BackupSettings backup = followed.backup;
    followed = FollowedRun{};
    followed.record = std::move(record);
    followed.backup = backup;
    if (hostSink != nullptr) followed.hostSink = *hostSink;
    followed.run = &run;
    followed.hooks = {&followed,      cardOpened,  romRead,    romStandIn, imageReady,
                      partIdentified, cardOpening, cardClosed, beforeProbe, beforeWalk,
                      romReadBack};
    // The host's pause only where it has one: without, the walk polls on.
    followed.sink = {&followed, beforeFirstStore, pageDone, walkDone,
                     followed.hostSink.pause != nullptr ? pause : nullptr};
    run.hooks = &followed.hooks;
    run.sink = &followed.sink;
}

int endRunForSignals(MessageSink& messages, RunRecord& record, int status) {
    releaseRunSignals();
    if (!announceSignal(messages, record) || record.storeReached) return status;
    return SIGNAL_STATUS_BASE + record.signal;
}

void countPageCutByPower(RunRecord& record) {
    if (record.storeReached) ++record.pagesWritten;
}

int noteProgramOutcome(FollowedRun& followed) {
    const RunOutcome outcome = followed.run != nullptr ? followed.run->outcome : RunOutcome::Failed;
    followed.record.programOutcome = outcome;
    noteSoundBackup(followed);
    if (followed.run != nullptr) {
        const PageComparison& compared = followed.run->comparison;
        followed.record.differingOffsets.assign(compared.differing, compared.differing + compared.differingCount);
        if (followed.run->mode == RunMode::DryRun) {
            followed.record.sectorsErased = static_cast<int>(compared.sectorsErased);
        }
    }
    return exitStatusFor(outcome);
}

}  // namespace hostopts
