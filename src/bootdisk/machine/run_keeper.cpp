#include "run_keeper.h"

#include <cstdio>
#include <cstring>

#include "app/last_word.h"
#include "app/run_outcome.h"
#include "app/stand_in_notice.h"
#include "app/walk_notices.h"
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
    if (const std::uint32_t status = writeSectors(disk.soundBackupLba, 1, sector)) return status;
    std::memcpy(soundBackup, romAsRead, EPROM_SIZE);  // the disk's sound backup now
    soundBackupRead = true;
    return 0;
}

const char* soundBackupPlaceText() {
    std::snprintf(soundBackupPlace, sizeof soundBackupPlace, "on the boot disk, sectors %u to %u",
                  static_cast<unsigned>(disk.soundBackupLba + 1),
                  static_cast<unsigned>(disk.soundBackupLba + BACKUP_SECTORS));
    return soundBackupPlace;
}

const std::uint8_t* romStandIn(void*, const PersonaliseInput& input) {
    const bool vendor = input.subsystemVendorId != 0, board = input.subsystemBoardId != 0,
               clock = input.maxMemoryClock != 0;
    if (vendor && board && clock) return nullptr;
    if (!soundBackupOfCard()) {
        announceNoStandIn();
        return nullptr;
    }
    announceStandIn(soundBackup, soundBackupPlaceText(), vendor || board || clock);
    return soundBackup;
}

void putRecordOnDisk() {
    std::memcpy(record.magic, RECORD_MAGIC, sizeof record.magic);
    const std::uint32_t status = writeSectors(disk.recordLba, RUN_RECORD_SECTORS, &record);
    if (status != 0) {
        std::fprintf(stderr, "romsmith: the run's record could not be written to the boot disk: %s\n",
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

const std::uint8_t* imageWritten = nullptr;
std::int32_t imageWrittenLength = 0;

void imageReady(void*, const std::uint8_t* image, std::int32_t length) {
    imageWritten = image;
    imageWrittenLength = length;
    record.imageReady = 1;
    record.imageVersionMajor = image[IMAGE_VERSION_MAJOR_OFFSET];
    record.imageVersionMinor = image[IMAGE_VERSION_MINOR_OFFSET];
    record.imageValid = checkImage(image) == IMAGE_VALID;
    record.imageSubsystemVendor = imageWord(image, IMAGE_SUBSYSTEM_VENDOR_OFFSET);
    record.imageSubsystemBoard = imageWord(image, IMAGE_SUBSYSTEM_BOARD_OFFSET);
    record.imageMemoryClock = image[IMAGE_MEMORY_CLOCK_OFFSET];
}

// What the EPROM holds after the walk, read back, as the hosts tell it.
void romReadBack(void*, const std::uint8_t* rom) {
    record.afterRead = 1;
    record.afterValid = checkImage(rom) == IMAGE_VALID;
    bool blank = true;
    for (std::uint32_t i = 0; i < EPROM_SIZE && blank; ++i) blank = rom[i] == 0xFF;
    record.afterBlank = blank;
    record.afterVersionMajor = rom[IMAGE_VERSION_MAJOR_OFFSET];
    record.afterVersionMinor = rom[IMAGE_VERSION_MINOR_OFFSET];
    record.afterSubsystemVendor = imageWord(rom, IMAGE_SUBSYSTEM_VENDOR_OFFSET);
    record.afterSubsystemBoard = imageWord(rom, IMAGE_SUBSYSTEM_BOARD_OFFSET);
    record.afterMemoryClock = rom[IMAGE_MEMORY_CLOCK_OFFSET];
    record.holdsImage = imageWritten != nullptr && std::memcmp(imageWritten, rom, imageWrittenLength) == 0;
}

// The EPROM as read onto the disk, with the run's record so far; false
// after the line that says why it could not be.
bool keepBackupOnDisk() {
    std::uint32_t status = writeSectors(disk.backupLba, BACKUP_SECTORS, romAsRead);
    if (status == 0) status = keepSoundBackup();
    if (status != 0) {
        std::fprintf(stderr, "romsmith: no backup of the card's EPROM could be kept on the boot disk: %s; nothing "
                     "was written to the card\n", diskFailureText(status, true));
        return false;
    }
    record.backupKept = 1;
    record.state = RUN_BACKUP_KEPT;
    putRecordOnDisk();
    std::fprintf(stderr, "romsmith: backup of the card's EPROM written to the boot disk, sectors %u to %u\n",
                 static_cast<unsigned>(disk.backupLba), static_cast<unsigned>(disk.backupLba + BACKUP_SECTORS - 1));
    return true;
}

// The backup is kept before the walk begins when a page will be written, so
// that its line stands before the row of marks, as on the hosts.
int beforeWalk(void*, int walkStores) {
    return !walkStores || record.backupKept || keepBackupOnDisk();
}

int beforeFirstStore(void*, std::uint32_t offset) {
    // Only an EPROM that changed since it was read comes here without its
    // backup; the line ends the marks of the pages before.
    if (!record.backupKept) {
        if (offset > 0 && shown(keptRun->options, PROGRESS_MESSAGES)) std::fputs("\n", stderr);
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
    notices.walkDone(notices.context, result);
    record.sectorsErased = result.sectorsErased;
    // The disk's sound backup of this card serves the next run, as the hosts'
    // sound backups do: the one just kept, or one from an earlier run.
    const bool failed = result.vetoed == 0 && (result.complete == 0 || result.badPageCount > 0);
    if (failed && soundBackupOfCard()) {
        announceBackupForNextRun(soundBackupPlaceText());
    }
}

void keepRecordAtEnd(int status) {
    record.state = RUN_ENDED;
    record.exitStatus = status;
    record.programOutcome = static_cast<std::uint32_t>(keptRun->outcome);
    if (record.romRead && !record.backupKept) {  // for the report's BIOS before the run
        if (const std::uint32_t status = writeSectors(disk.backupLba, BACKUP_SECTORS, romAsRead)) {
            std::fprintf(stderr, "romsmith: the EPROM as read could not be written to the boot disk: %s\n",
                         diskFailureText(status, true));
        }
    }
    const PageComparison& compared = keptRun->comparison;
    if (keptRun->mode == RunMode::DryRun) record.sectorsErased = compared.sectorsErased;
    // The last word on what the card holds, as the hosts end a run that stored.
    if (record.storeReached) {
        announceLastWord(record.holdsImage != 0, soundBackupOfCard() ? soundBackupPlaceText() : nullptr);
    }
    record.differingCount = compared.differingCount < ROM_MAX_PAGES ? compared.differingCount : ROM_MAX_PAGES;
    std::memcpy(record.differingOffsets, compared.differing, record.differingCount * sizeof compared.differing[0]);
    record.logSize = consoleLogSize();
    putRecordOnDisk();
    const std::uint32_t logSectors = (consoleLogSize() + SECTOR_SIZE - 1) / SECTOR_SIZE;
    if (logSectors == 0) return;
    if (const std::uint32_t status = writeSectors(disk.logLba, logSectors, consoleLog())) {
        std::fprintf(stderr, "romsmith: the console log could not be written to the boot disk: %s\n",
                     diskFailureText(status, true));
    }
}

// A verification or a dry run leaves the card's registers as it found them,
// as on the hosts.
void cardOpening(void*, pciAddress address) {
    if (keptRun->mode != RunMode::Write) registers = hostopts::takeRegisterSnapshot(address);
}

int cardClosed(void*) {
    if (keptRun->mode == RunMode::Write || registers.functions.empty() ||
        hostopts::restoreRegisterSnapshot(registers)) {
        return 1;
    }
    std::fputs("romsmith: the card's configuration registers could not all be put back as they were; reboot before "
               "using the card\n", stderr);
    return 0;
}

const ProgrammingSink kSink = {nullptr, beforeFirstStore, pageDone, walkDone, nullptr};
const RunHooks kHooks = {nullptr,     cardOpened, romRead, romStandIn, imageReady, partIdentified,
                         cardOpening, cardClosed, nullptr, beforeWalk, romReadBack};

}  // namespace

void keepRun(Run& run, const DiskSettings& settings) {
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
        std::fprintf(stderr, "romsmith: the disk's sound backup cannot be read, the run goes on without it: %s\n",
                     diskFailureText(status, false));
    }
    std::memcpy(&soundHeader, sector, sizeof soundHeader);
    run.hooks = &kHooks;
    run.sink = &kSink;
    setRunEndKeeper(keepRecordAtEnd);
}

}  // namespace bootdisk
