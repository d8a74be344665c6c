#include "run_keeper.h"

#include <cstdio>
#include <cstring>

#include "app/run_outcome.h"
#include "app/stand_in_notice.h"
#include "app/walk_notices.h"
#include "common/message_sink.h"
#include "console.h"
#include "disk.h"
#include "eprom/flash_parts.h"
#include "eprom/part_identification.h"
#include "hostopts/register_snapshot.h"
#include "image/image_file.h"
#include "image/image_layout.h"
#include "run_end.h"

namespace bootdisk {

namespace {

DiskSettings disk;
RunRecordSectors record;
Run* keptRun = nullptr;
ProgrammingSink notices;  // the hosts' lines around the walk
std::uint8_t romAsRead[EPROM_SIZE];
std::uint8_t soundBackup[EPROM_SIZE];
SoundBackupHeader soundHeader;
bool soundBackupRead = false;
hostopts::RegisterSnapshot registers;  // of a verification or a dry run, put back after it
char soundBackupPlace[64];

// The disk's sound backup, when it is one of the opened card's.
bool soundBackupOfCard() {
    return soundBackupRead && std::memcmp(soundHeader.magic, SOUND_BACKUP_MAGIC, sizeof soundHeader.magic) == 0 &&
           soundHeader.cardAddress == record.cardAddress && soundHeader.cardVendorId == record.cardVendorId &&
           soundHeader.cardDeviceId == record.cardDeviceId && checkImage(soundBackup) == IMAGE_VALID;
}

// A ROM that passed the checks becomes the disk's sound backup; before the
// first store, so that a failed write leaves one.
std::uint32_t keepSoundBackup() {
    if (checkImage(romAsRead) != IMAGE_VALID) return 0;
    alignas(4) static std::uint8_t sector[SECTOR_SIZE];
    soundHeader = SoundBackupHeader{};
    std::memcpy(soundHeader.magic, SOUND_BACKUP_MAGIC, sizeof soundHeader.magic);
    soundHeader.cardAddress = record.cardAddress;
    soundHeader.cardVendorId = record.cardVendorId;
    soundHeader.cardDeviceId = record.cardDeviceId;
    std::memset(sector, 0, sizeof sector);
    std::memcpy(sector, &soundHeader, sizeof soundHeader);
    if (const std::uint32_t status = writeSectors(disk.soundBackupLba + 1, BACKUP_SECTORS, romAsRead)) return status;
    return writeSectors(disk.soundBackupLba, 1, sector);
}

const char* soundBackupPlaceText() {
    std::snprintf(soundBackupPlace, sizeof soundBackupPlace, "on the boot disk, sectors %u to %u",
                  static_cast<unsigned>(disk.soundBackupLba + 1),
                  static_cast<unsigned>(disk.soundBackupLba + BACKUP_SECTORS));
    return soundBackupPlace;
}

const std::uint8_t* romStandIn(void*, const PersonaliseInput& input) {
    MessageSink& messages = bootdisk::consoleMessages();
    const bool vendor = input.subsystemVendorId != 0, board = input.subsystemBoardId != 0,
               clock = input.maxMemoryClock != 0;
    if (vendor && board && clock) return nullptr;
    if (!soundBackupOfCard()) {
        announceNoStandIn(messages);
        return nullptr;
    }
    announceStandIn(messages, soundBackup, soundBackupPlaceText(), vendor || board || clock);
    return soundBackup;
}

void putRecordOnDisk() {
    MessageSink& messages = bootdisk::consoleMessages();
    std::memcpy(record.magic, RECORD_MAGIC, sizeof record.magic);
    const std::uint32_t status = writeSectors(disk.recordLba, RUN_RECORD_SECTORS, &record);
    if (status != 0) {
        messages.err("romsmith: the run's record could not be written to the boot disk: %s\n",
                     diskFailureText(status, true));
    }
}

void cardOpened(void*, std::int32_t deviceNumber, pciAddress address, std::uint32_t vendorId, std::uint32_t deviceId) {
    record.cardOpened = 1;
    record.cardIndex = deviceNumber;
    record.cardAddress = address;
    record.cardVendorId = vendorId;
    record.cardDeviceId = deviceId;
}

void romRead(void*, const std::uint8_t* rom, int) {
    std::memcpy(romAsRead, rom, EPROM_SIZE);
    record.romRead = 1;
}

void imageReady(void*, const std::uint8_t* image, std::int32_t) {
    record.imageReady = 1;
    record.imageVersionMajor = image[IMAGE_VERSION_MAJOR_OFFSET];
    record.imageVersionMinor = image[IMAGE_VERSION_MINOR_OFFSET];
    record.imageValid = checkImage(image) == IMAGE_VALID;
    record.imageSubsystemVendor = imageWord(image, IMAGE_SUBSYSTEM_VENDOR_OFFSET);
    record.imageSubsystemBoard = imageWord(image, IMAGE_SUBSYSTEM_BOARD_OFFSET);
    record.imageMemoryClock = image[IMAGE_MEMORY_CLOCK_OFFSET];
}

// The EPROM as read onto the disk, with the run's record so far; false
// after the line that says why it could not be.
bool keepBackupOnDisk() {
    MessageSink& messages = bootdisk::consoleMessages();
    std::uint32_t status = writeSectors(disk.backupLba, BACKUP_SECTORS, romAsRead);
    if (status == 0) status = keepSoundBackup();
    if (status != 0) {
        messages.err("romsmith: no backup of the card's EPROM could be kept on the boot disk: %s; nothing "
                     "was written to the card\n", diskFailureText(status, true));
        return false;
    }
    record.backupKept = 1;
    record.state = RUN_BACKUP_KEPT;
    putRecordOnDisk();
    messages.err("romsmith: backup of the card's EPROM written to the boot disk, sectors %u to %u\n",
                 static_cast<unsigned>(disk.backupLba), static_cast<unsigned>(disk.backupLba + BACKUP_SECTORS - 1));
    return true;
}

// The backup is kept before the walk begins when a page will be written, so
// that its line stands before the row of marks, as on the hosts.
int beforeWalk(void*, int walkStores) {
    return !walkStores || record.backupKept || keepBackupOnDisk();
}

int beforeFirstStore(void*, std::uint32_t offset) {
    MessageSink& messages = bootdisk::consoleMessages();
    // Only an EPROM that changed since it was read comes here without its
    // backup; the line ends the marks of the pages before.
    if (!record.backupKept) {
        if (offset > 0 && shown(keptRun->options, PROGRESS_MESSAGES)) messages.errText("\n");
        if (!keepBackupOnDisk()) return 0;
    }
    record.storeReached = 1;
    return 1;
}

std::int32_t partIndexOf(const FlashPart* part) {
    for (std::size_t i = 0; part != nullptr && i < FLASH_PART_COUNT; ++i) {
        if (&FLASH_PARTS[i] == part) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// A part that took the product-ID commands as data holds them now: the
// EPROM as read before them is kept on the disk, to put it back from.
void partIdentified(void*, const PartIdentity& identity, const FlashPart* writtenAs) {
    record.partIdentified = 1;
    record.partManufacturer = identity.manufacturerCode;
    record.partDevice = identity.deviceCode;
    record.partAnswered = identity.answered != 0 ? 1 : 0;
    record.partArrayChanged = identity.arrayChanged != 0 ? 1 : 0;
    record.partIndex = partIndexOf(identity.part);
    record.writtenAsIndex = partIndexOf(writtenAs);
    if (identity.arrayChanged && record.romRead) keepBackupOnDisk();
}

void pageDone(void*, const PageReport& page) {
    if (page.outcome == PAGE_UNCHANGED) return;
    ++record.pagesWritten;
    if (page.tries > 1) ++record.pagesRetried;
    if (page.outcome == PAGE_BAD && record.failedCount < MAX_RECORDED_FAILURES) {
        record.failedOffsets[record.failedCount++] = page.offset;
    }
}

void walkDone(void*, const PageWalkResult& result) {
    MessageSink& messages = bootdisk::consoleMessages();
    notices.walkDone(notices.context, result);
    // The sound backup just kept serves the next run, as the hosts' backups do.
    const bool failed = result.vetoed == 0 && (result.complete == 0 || result.badPageCount > 0);
    if (failed && record.backupKept && checkImage(romAsRead) == IMAGE_VALID) {
        announceBackupForNextRun(messages, soundBackupPlaceText());
    }
}

void keepRecordAtEnd(int status) {
    MessageSink& messages = bootdisk::consoleMessages();
    record.state = RUN_ENDED;
    record.exitStatus = status;
    record.programOutcome = static_cast<std::uint32_t>(keptRun->outcome);
    if (record.romRead && !record.backupKept) {  // for the report's BIOS before the run
        if (const std::uint32_t status = writeSectors(disk.backupLba, BACKUP_SECTORS, romAsRead)) {
            messages.err("romsmith: the EPROM as read could not be written to the boot disk: %s\n",
                         diskFailureText(status, true));
        }
    }
    const PageComparison& compared = keptRun->comparison;
    record.differingCount = compared.differingCount < ROM_MAX_PAGES ? compared.differingCount : ROM_MAX_PAGES;
    std::memcpy(record.differingOffsets, compared.differing, record.differingCount * sizeof compared.differing[0]);
    record.logSize = consoleLogSize();
    putRecordOnDisk();
    const std::uint32_t logSectors = (consoleLogSize() + SECTOR_SIZE - 1) / SECTOR_SIZE;
    if (logSectors == 0) return;
    if (const std::uint32_t status = writeSectors(disk.logLba, logSectors, consoleLog())) {
        messages.err("romsmith: the console log could not be written to the boot disk: %s\n",
                     diskFailureText(status, true));
    }
}

// A verification or a dry run leaves the card's registers as it found them,
// as on the hosts.
void cardOpening(void*, pciAddress address) {
    if (keptRun->mode != RunMode::Write) registers = hostopts::takeRegisterSnapshot(address);
}

int cardClosed(void*) {
    MessageSink& messages = bootdisk::consoleMessages();
    if (keptRun->mode == RunMode::Write || registers.functions.empty() ||
        hostopts::restoreRegisterSnapshot(registers)) {
        return 1;
    }
    messages.errText("romsmith: the card's configuration registers could not all be put back as they were; reboot before "
               "using the card\n");
    return 0;
}

const ProgrammingSink kSink = {nullptr, beforeFirstStore, pageDone, walkDone, nullptr};
const RunHooks kHooks = {nullptr,     cardOpened, romRead, romStandIn, imageReady, partIdentified,
                         cardOpening, cardClosed, nullptr, beforeWalk};

}  // namespace

void keepRun(Run& run, const DiskSettings& settings) {
    MessageSink& messages = messagesOf(run);
    disk = settings;
    record = RunRecordSectors{};
    record.partIndex = record.writtenAsIndex = -1;
    keptRun = &run;
    notices = walkNotices(run);
    alignas(4) static std::uint8_t sector[SECTOR_SIZE];
    std::uint32_t status = readSectors(disk.soundBackupLba, 1, sector);
    if (status == 0) status = readSectors(disk.soundBackupLba + 1, BACKUP_SECTORS, soundBackup);
    soundBackupRead = status == 0;
    if (!soundBackupRead) {
        messages.err("romsmith: the disk's sound backup cannot be read, the run goes on without it: %s\n",
                     diskFailureText(status, false));
    }
    std::memcpy(&soundHeader, sector, sizeof soundHeader);
    run.hooks = &kHooks;
    run.sink = &kSink;
    setRunEndKeeper(keepRecordAtEnd);
}

}  // namespace bootdisk
