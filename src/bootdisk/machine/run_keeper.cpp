#include "run_keeper.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/last_word.h"
#include "app/run_outcome.h"
#include "app/stand_in_notice.h"
#include "app/walk_notices.h"
#include "bootdisk/run_record_sectors.h"
#include "common/message_sink.h"
#include "console.h"
#include "disk.h"
#include "eprom/flash_parts.h"
#include "eprom/part_identification.h"
#include "hostopts/bios_summary.h"
#include "hostopts/register_snapshot.h"
#include "image/image_file.h"
#include "image/image_layout.h"
#include "platform/pci_slot_text.h"
#include "run_end.h"

namespace bootdisk {

namespace {

DiskSettings disk;
KeptRun kept;  // what the run leaves on the disk: its record
hostopts::RunRecord& record = kept.record;
// The card opened, for the sound backup's header.
std::uint32_t cardAddress = 0, cardVendorId = 0, cardDeviceId = 0;
std::optional<hostopts::BiosSummary> imageAboutToBeWritten;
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
           soundHeader.cardAddress == cardAddress && soundHeader.cardVendorId == cardVendorId &&
           soundHeader.cardDeviceId == cardDeviceId && checkImage(soundBackup) == IMAGE_VALID;
}

// A ROM that passed the checks becomes the disk's sound backup; before the
// first store, so that a failed write leaves one.
std::uint32_t keepSoundBackup() {
    if (checkImage(romAsRead) != IMAGE_VALID) return 0;
    alignas(4) static std::uint8_t sector[SECTOR_SIZE];
    soundHeader = SoundBackupHeader{};
    std::memcpy(soundHeader.magic, SOUND_BACKUP_MAGIC, sizeof soundHeader.magic);
    soundHeader.cardAddress = cardAddress;
    soundHeader.cardVendorId = cardVendorId;
    soundHeader.cardDeviceId = cardDeviceId;
    std::memset(sector, 0, sizeof sector);
    std::memcpy(sector, &soundHeader, sizeof soundHeader);
    if (const std::uint32_t status = writeSectors(disk.soundBackupLba + 1, BACKUP_SECTORS, romAsRead)) return status;
    if (const std::uint32_t status = writeSectors(disk.soundBackupLba, 1, sector)) return status;
    std::memcpy(soundBackup, romAsRead, EPROM_SIZE);  // the disk's sound backup now
    soundBackupRead = true;
    return 0;
}

const char* soundBackupPlaceText() {
    // The header's sector is left out: with soundBackupLba 1000 the text says sectors 1001 to
    // 1128.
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
    alignas(4) static std::uint8_t sectors[RUN_RECORD_BYTES];
    if (!writeKeptRun(kept, sectors)) {
        messages.errText("romsmith: the run's record does not fit its sectors of the boot disk\n");
        return;
    }
    const std::uint32_t status = writeSectors(disk.recordLba, RUN_RECORD_SECTORS, sectors);
    if (status != 0) {
        messages.err("romsmith: the run's record could not be written to the boot disk: %s\n",
                         diskFailureText(status, true));
    }
}

void cardOpened(void*, std::int32_t deviceNumber, pciAddress address, std::uint32_t vendorId, std::uint32_t deviceId) {
    char slot[PCI_SLOT_TEXT_SIZE];
    pciSlotText(address, slot);
    record.card = hostopts::OpenedCard{deviceNumber, slot, static_cast<std::uint16_t>(vendorId),
                                       static_cast<std::uint16_t>(deviceId)};
    cardAddress = address;
    cardVendorId = vendorId;
    cardDeviceId = deviceId;
}

void romRead(void*, const std::uint8_t* rom, int) {
    std::memcpy(romAsRead, rom, EPROM_SIZE);
    kept.romRead = true;
}

const std::uint8_t* imageWritten = nullptr;
std::int32_t imageWrittenLength = 0;

void imageReady(void*, const std::uint8_t* image, std::int32_t length) {
    imageWritten = image;
    imageWrittenLength = length;
    imageAboutToBeWritten = hostopts::summariseImage(image, length);
}

// What the EPROM holds after the walk, read back, as the hosts tell it.
void romReadBack(void*, const std::uint8_t* rom) {
    record.biosAfter = hostopts::summariseBios(rom);
    record.holdsImage = imageWritten != nullptr && std::memcmp(imageWritten, rom, imageWrittenLength) == 0;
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
    kept.backupKept = true;
    kept.state = RUN_BACKUP_KEPT;
    putRecordOnDisk();
    messages.err("romsmith: backup of the card's EPROM written to the boot disk, sectors %u to %u\n",
                 static_cast<unsigned>(disk.backupLba), static_cast<unsigned>(disk.backupLba + BACKUP_SECTORS - 1));
    return true;
}

// The backup is kept before the walk begins when a page will be written, so
// that its line stands before the row of marks, as on the hosts.
int beforeWalk(void*, int walkStores) {
    return !walkStores || kept.backupKept || keepBackupOnDisk();
}

int beforeFirstStore(void*, std::uint32_t offset) {
    MessageSink& messages = bootdisk::consoleMessages();
    // Only an EPROM that changed since it was read comes here without its
    // backup; the line ends the marks of the pages before.
    if (!kept.backupKept) {
        if (offset > 0 && shown(keptRun->options, PROGRESS_MESSAGES)) messages.errText("\n");
        if (!keepBackupOnDisk()) return 0;
    }
    record.storeReached = true;
    record.biosWritten = imageAboutToBeWritten;
    return 1;
}

// A part that took the product-ID commands as data holds them now: the
// EPROM as read before them is kept on the disk, to put it back from.
void partIdentified(void*, const PartIdentity& identity, const FlashPart* writtenAs) {
    record.part = identity;
    record.writtenAs = writtenAs != nullptr ? writtenAs->name : "";
    if (identity.arrayChanged && kept.romRead) keepBackupOnDisk();
}

void pageDone(void*, const PageReport& page) {
    if (page.outcome == PAGE_UNCHANGED) return;
    ++record.pagesWritten;
    if (page.tries > 1) ++record.pagesRetried;
    if (page.outcome == PAGE_BAD) record.failedOffsets.push_back(page.offset);
}

void walkDone(void*, const PageWalkResult& result) {
    MessageSink& messages = bootdisk::consoleMessages();
    notices.walkDone(notices.context, result);
    record.sectorsErased = result.sectorsErased;
    // The disk's sound backup of this card serves the next run, as the hosts'
    // sound backups do: the one just kept, or one from an earlier run.
    const bool failed = result.vetoed == 0 && (result.complete == 0 || result.badPageCount > 0);
    if (failed && soundBackupOfCard()) {
        announceBackupForNextRun(messages, soundBackupPlaceText());
    }
}

void keepRecordAtEnd(int status) {
    MessageSink& messages = bootdisk::consoleMessages();
    kept.state = RUN_ENDED;
    kept.exitStatus = status;
    record.programOutcome = keptRun->outcome;
    if (kept.romRead && !kept.backupKept) {  // for the report's BIOS before the run
        if (const std::uint32_t status = writeSectors(disk.backupLba, BACKUP_SECTORS, romAsRead)) {
            messages.err("romsmith: the EPROM as read could not be written to the boot disk: %s\n",
                         diskFailureText(status, true));
        }
    }
    const PageComparison& compared = keptRun->comparison;
    if (keptRun->mode == RunMode::DryRun) record.sectorsErased = compared.sectorsErased;
    const std::uint32_t differing = compared.differingCount < ROM_MAX_PAGES ? compared.differingCount : ROM_MAX_PAGES;
    record.differingOffsets.assign(compared.differing, compared.differing + differing);
    // The last word on what the card holds, as the hosts end a run that
    // stored; before the log is taken, so that the log holds it too.
    if (record.storeReached) {
        announceLastWord(bootdisk::consoleMessages(), record.holdsImage, soundBackupOfCard() ? soundBackupPlaceText() : nullptr);
    }
    // The log first and the record last: a record that says the run ended
    // is the disk's last write, which a roll-out over the network waits for
    // before it takes the disk away.
    kept.logSize = consoleLogSize();
    const std::uint32_t logSectors = (consoleLogSize() + SECTOR_SIZE - 1) / SECTOR_SIZE;
    if (logSectors > 0) {
        if (const std::uint32_t status = writeSectors(disk.logLba, logSectors, consoleLog())) {
            messages.err("romsmith: the console log could not be written to the boot disk: %s\n",
                         diskFailureText(status, true));
        }
    }
    putRecordOnDisk();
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
                         cardOpening, cardClosed, nullptr, beforeWalk, romReadBack};

}  // namespace

void keepRun(Run& run, const DiskSettings& settings) {
    MessageSink& messages = messagesOf(run);
    disk = settings;
    kept = KeptRun{};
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
