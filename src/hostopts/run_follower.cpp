#include "hostopts/run_follower.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "app/run_outcome.h"
#include "hostopts/backup_guard.h"
#include "hostopts/board_identity.h"
#include "hostopts/card_eprom_read.h"
#include "hostopts/bios_summary.h"
#include "hostopts/register_snapshot.h"
#include "hostopts/run_record.h"

namespace hostopts {

namespace {

struct Follower {
    BackupCard card;
    const std::uint8_t* rom = nullptr;  // the EPROM as the run read it
    std::vector<std::uint8_t> standIn;  // the backup whose identity is used
    std::int32_t imageLength = 0;
    BiosSummary image;  // the image about to be written, personalised
    ProgrammingSink hostSink{};  // the host's own, followed after ours
    const Run* run = nullptr;     // the run followed
    RegisterSnapshot registers;   // a run that only compares puts them back
};

Follower follower;

// A verification or a dry run leaves the card exactly as it was found: every
// register that the opening and the EPROM window moved is put back, as the
// host commands that read a card do.
void cardOpening(void*, pciAddress address) {
    if (follower.run != nullptr && follower.run->mode != RunMode::Write) {
        follower.registers = takeRegisterSnapshot(address);
    }
}

int cardClosed(void*) {
    if (follower.run == nullptr || follower.run->mode == RunMode::Write || follower.registers.functions.empty()) {
        return 1;
    }
    if (restoreRegisterSnapshot(follower.registers)) {
        return 1;
    }
    std::fprintf(stderr, "romsmith: the card's configuration registers could not all be put back as they were; "
                 "reboot before using the card\n");
    return 0;
}

void cardOpened(void*, std::int32_t deviceNumber, pciAddress address, std::uint32_t vendorId,
                std::uint32_t deviceId) {
    follower.card = {slotText(address), static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(deviceId)};
    runRecord().card = OpenedCard{deviceNumber, follower.card.slot, follower.card.vendorId, follower.card.deviceId};
}

void romRead(void*, const std::uint8_t* rom, int) {
    follower.rom = rom;
    runRecord().biosBefore = summariseBios(std::vector<std::uint8_t>(rom, rom + EPROM_BYTES));
}

const std::uint8_t* romStandIn(void*, const PersonaliseInput& input) {
    const GivenFields given{input.subsystemVendorId != 0, input.subsystemBoardId != 0, input.maxMemoryClock != 0};
    auto backup = identityForInvalidRom(backupSettings().folder, follower.card, given);
    if (!backup) {
        return nullptr;
    }
    follower.standIn = backup->eprom;
    return follower.standIn.data();
}

void imageReady(void*, const std::uint8_t* image, std::int32_t length) {
    // Summarised as the EPROM will hold it: the image, and zeros behind it
    // as far as the checks look.
    std::vector<std::uint8_t> bytes(image, image + length);
    bytes.resize(EPROM_BYTES, 0);
    follower.image = summariseBios(bytes);
    follower.imageLength = length;
}

int beforeFirstStore(void*, std::uint32_t offset) {
    if (!keepBackupBeforeFirstStore(follower.card, follower.rom, std::time(nullptr))) {
        return 0;
    }
    const ProgrammingSink* host = &follower.hostSink;
    if (host->beforeFirstStore != nullptr && !host->beforeFirstStore(host->context, offset)) {
        return 0;
    }
    runRecord().storeReached = true;
    runRecord().biosAfter = follower.image;
    return 1;
}

// Counted page by page rather than taken from the walk's result at its end:
// a run cut off mid-walk (a power cut on the virtual PC) still reports what
// it wrote.
void pageDone(void*, const PageReport& page) {
    if (page.outcome != PAGE_UNCHANGED) {
        ++runRecord().pagesWritten;
        if (page.tries > 1) ++runRecord().pagesRetried;
        if (page.outcome == PAGE_BAD) runRecord().failedOffsets.push_back(page.offset);
    }
    const ProgrammingSink* host = &follower.hostSink;
    if (host->pageDone != nullptr) host->pageDone(host->context, page);
}

void walkDone(void*, const PageWalkResult& result) {
    const ProgrammingSink* host = &follower.hostSink;
    if (host->walkDone != nullptr) host->walkDone(host->context, result);
    // After a failed walk the board's values need not be typed in again when
    // this run's backup holds a sound BIOS: the next run takes them from it.
    const RunRecord& record = runRecord();
    const bool failed = result.vetoed == 0 && (result.complete == 0 || result.badPageCount > 0);
    if (failed && record.backupPath && record.biosBefore && record.biosBefore->valid) {
        std::fprintf(stderr, "romsmith: the backup %s holds the board's subsystem IDs and memory clock; the same "
                     "command run again takes them from it\n", record.backupPath->c_str());
    }
}

const ProgrammingSink kSink = {nullptr, beforeFirstStore, pageDone, walkDone};
const RunHooks kHooks = {nullptr, cardOpening, cardClosed, cardOpened, romRead, romStandIn, imageReady};

}  // namespace

void followRun(Run& run, const ProgrammingSink* hostSink) {
    runRecord() = RunRecord{};
    follower = Follower{};
    if (hostSink != nullptr) follower.hostSink = *hostSink;
    follower.run = &run;
    run.hooks = &kHooks;
    run.sink = &kSink;
}

int noteProgramOutcome() {
    const RunOutcome outcome = follower.run != nullptr ? follower.run->outcome : RunOutcome::Failed;
    runRecord().programOutcome = outcome;
    if (follower.run != nullptr) {
        const PageComparison& compared = follower.run->comparison;
        runRecord().differingOffsets.assign(compared.differing, compared.differing + compared.differingCount);
    }
    return exitStatusFor(outcome);
}

}  // namespace hostopts
