// Fuzzes the boot disk's reader (romsmith-bootdisk --extract): the input is
// a change to a disk that the builder made and a run left a record on. Its
// first two bytes give the disk's length in sectors (0: the disk's own), the
// rest is laid over the disk by exclusive or from the boot sector's counts
// on (so an input of zeros is the sound disk): the counts, the partition
// table, the program, the settings with every sector number, the image. The
// reader may refuse the disk; it may never read outside it, and what it
// takes must be whole: the settings' regions on the disk, a backup of 64 KB
// or none, a log no longer than the log's sectors, a report made of it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bootdisk/disk_layout.h"
#include "bootdisk/run_record_sectors.h"
#include "bootdisk/tool/disk_extract.h"
#include "bootdisk/tool/disk_image.h"
#include "fuzz_output.h"
#include "hostopts/run_record.h"

namespace {

using namespace bootdisk;

// A disk of a one-sector program with a run's record, its log and a sound
// backup on it.
std::vector<std::uint8_t> bootedDisk() {
    DiskContents contents;
    contents.bootSector.assign(SECTOR_SIZE, 0);
    contents.program.assign(100, 0x90);
    contents.imageName = "image.bin";
    contents.image.assign(32768, 0x55);
    contents.options = {"-a"};
    std::vector<std::uint8_t> disk;
    std::string error;
    DiskSettings settings;
    if (!buildDiskImage(contents, disk, error) || !readDiskSettings(disk, settings)) fuzzFinding("no disk: " + error);
    KeptRun kept;
    kept.state = RUN_ENDED;
    kept.romRead = kept.backupKept = true;
    kept.logSize = 9;
    hostopts::RunRecord& record = kept.record;
    record.card.emplace();
    record.biosBefore.emplace();
    record.biosAfter.emplace();
    record.storeReached = true;
    record.part.emplace().answered = true;
    record.writtenAs = "AT29C512";
    record.failedOffsets = {0x100};
    alignas(4) static std::uint8_t sectors[RUN_RECORD_BYTES];
    if (!writeKeptRun(kept, sectors)) fuzzFinding("a record that does not fit its sectors");
    std::memcpy(disk.data() + settings.recordLba * SECTOR_SIZE, sectors, RUN_RECORD_BYTES);
    std::memcpy(disk.data() + settings.logLba * SECTOR_SIZE, "FINISHED\n", 9);
    SoundBackupHeader sound{};
    std::memcpy(sound.magic, SOUND_BACKUP_MAGIC, sizeof sound.magic);
    std::memcpy(disk.data() + settings.soundBackupLba * SECTOR_SIZE, &sound, sizeof sound);
    PciSnapshot snapshot{};
    snapshot.count = 1;
    std::memcpy(disk.data() + settings.pciSnapshotLba * SECTOR_SIZE, &snapshot, sizeof snapshot);
    return disk;
}

bool inside(std::uint64_t lba, std::uint64_t sectors, std::size_t size) {
    return (lba + sectors) * SECTOR_SIZE <= size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> booted = bootedDisk();
    if (size < 2) return 0;
    const std::size_t sectors = booted.size() / SECTOR_SIZE;
    const std::size_t chosen = data[0] | (data[1] << 8);
    const std::size_t length = chosen == 0 ? sectors : chosen % (sectors + 8);
    // A vector of exactly the disk's size, so that AddressSanitizer sees any
    // read past its end.
    std::vector<std::uint8_t> disk(booted.begin(), booted.begin() + std::min(length, sectors) * SECTOR_SIZE);
    disk.resize(length * SECTOR_SIZE, 0);
    for (std::size_t i = 2; i < size && BOOT_SECTORS_LEFT_OFFSET + i - 2 < disk.size(); ++i) {
        disk[BOOT_SECTORS_LEFT_OFFSET + i - 2] ^= data[i];
    }
    disk.shrink_to_fit();

    DiskSettings settings;
    if (readDiskSettings(disk, settings)) {
        const bool regionsInside = inside(settings.imageLba, (settings.imageSize + SECTOR_SIZE - 1) / SECTOR_SIZE,
                                          disk.size()) &&
                                   inside(settings.backupLba, BACKUP_SECTORS, disk.size()) &&
                                   inside(settings.recordLba, RUN_RECORD_SECTORS, disk.size()) &&
                                   inside(settings.logLba, LOG_SECTORS, disk.size()) &&
                                   inside(settings.pciSnapshotLba, PCI_SNAPSHOT_SECTORS, disk.size()) &&
                                   inside(settings.soundBackupLba, 1 + BACKUP_SECTORS, disk.size());
        if (!regionsInside) fuzzFinding("settings taken whose regions lie outside the disk");
        if (settings.imageSize > IMAGE_LIMIT || settings.argumentCount > MAX_ARGUMENTS) {
            fuzzFinding("settings taken with an image or arguments larger than the disk's room");
        }
    }
    ExtractedRun run;
    std::string error;
    if (!readRun(disk, run, error)) {
        if (error.empty()) fuzzFinding("a disk refused without a reason");
        return 0;
    }
    if (!run.backup.empty() && run.backup.size() != EPROM_SIZE) fuzzFinding("a backup that is not 64 KB");
    if (!run.soundBackup.empty() && run.soundBackup.size() != EPROM_SIZE) fuzzFinding("a sound backup not 64 KB");
    if (run.log.size() > LOG_SIZE) fuzzFinding("a log longer than the log's sectors");
    // Each offset takes two bytes of the record's sectors.
    if (run.record.failedOffsets.size() > RUN_RECORD_BYTES / 2) fuzzFinding("more failures than the record holds");
    if (hostopts::runReportJson(run.record, run.exitStatus).empty()) fuzzFinding("no report");
    return 0;
}
