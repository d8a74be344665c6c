#include "run_keeper.h"

#include <cstdio>
#include <cstring>

#include "app/host_sink.h"
#include "app/run_hooks.h"
#include "app/run_outcome.h"
#include "app/walk_notices.h"
#include "console.h"
#include "disk.h"
#include "image/image_layout.h"
#include "run_end.h"

namespace bootdisk {

namespace {

DiskSettings disk;
RunRecordSectors record;
std::uint8_t romAsRead[EPROM_SIZE];

void putRecordOnDisk() {
    std::memcpy(record.magic, RECORD_MAGIC, sizeof record.magic);
    const std::uint32_t status = writeSectors(disk.recordLba, RUN_RECORD_SECTORS, &record);
    if (status != 0) {
        std::fprintf(stderr, "romsmith: the run's record could not be written to the boot disk (disk status 0x%02x)\n",
                     static_cast<unsigned>(status));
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
}

int beforeFirstStore(void*, std::uint32_t offset) {
    const std::uint32_t status = writeSectors(disk.backupLba, BACKUP_SECTORS, romAsRead);
    if (status != 0) {
        std::fprintf(stderr, "romsmith: no backup of the card's EPROM could be kept on the boot disk: disk status "
                     "0x%02x; nothing was written to the card\n", static_cast<unsigned>(status));
        return 0;
    }
    record.backupKept = 1;
    record.state = RUN_BACKUP_KEPT;
    putRecordOnDisk();
    std::fprintf(stderr, "romsmith: backup of the card's EPROM written to the boot disk, sectors %u to %u\n",
                 static_cast<unsigned>(disk.backupLba), static_cast<unsigned>(disk.backupLba + BACKUP_SECTORS - 1));
    if (!WALK_NOTICES.beforeFirstStore(nullptr, offset)) return 0;
    record.storeReached = 1;
    return 1;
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
    WALK_NOTICES.walkDone(nullptr, result);
}

void keepRecordAtEnd(int status) {
    record.state = RUN_ENDED;
    record.exitStatus = status;
    record.programOutcome = static_cast<std::uint32_t>(runOutcome);
    if (record.romRead && !record.backupKept) {
        writeSectors(disk.backupLba, BACKUP_SECTORS, romAsRead);  // for the report's BIOS before the run
    }
    record.logSize = consoleLogSize();
    putRecordOnDisk();
    const std::uint32_t logSectors = (consoleLogSize() + SECTOR_SIZE - 1) / SECTOR_SIZE;
    if (logSectors > 0) writeSectors(disk.logLba, logSectors, consoleLog());
}

const ProgrammingSink kSink = {nullptr, beforeFirstStore, pageDone, walkDone};
const RunHooks kHooks = {nullptr, cardOpened, romRead, nullptr, imageReady};

}  // namespace

void keepRun(const DiskSettings& settings) {
    disk = settings;
    record = RunRecordSectors{};
    runHooks = &kHooks;
    useHostProgrammingSink(&kSink);
    setRunEndKeeper(keepRecordAtEnd);
}

}  // namespace bootdisk
