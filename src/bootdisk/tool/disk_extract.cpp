#include "bootdisk/tool/disk_extract.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <algorithm>

#include "bootdisk/disk_layout.h"
#include "bootdisk/tool/disk_file.h"
#include "bootdisk/tool/disk_image.h"
#include "eprom/flash_parts.h"
#include "eprom/part_identification.h"
#include "hostopts/bios_summary.h"
#include "hostopts/card_eprom_read.h"
#include "files/whole_file.h"

namespace bootdisk {

namespace {

// A sector that readDiskSettings found on the disk.
const std::uint8_t* sectorAt(const std::vector<std::uint8_t>& disk, std::uint64_t lba) {
    return disk.data() + lba * SECTOR_SIZE;
}

void fillRecord(const RunRecordSectors& sectors, const std::vector<std::uint8_t>& rom, hostopts::RunRecord& record) {
    record.programOutcome = static_cast<RunOutcome>(sectors.programOutcome);
    if (sectors.cardOpened) {
        const auto address = static_cast<pciAddress>(sectors.cardAddress);
        record.card = hostopts::OpenedCard{sectors.cardIndex, hostopts::slotText(address),
                                           static_cast<std::uint16_t>(sectors.cardVendorId),
                                           static_cast<std::uint16_t>(sectors.cardDeviceId)};
    }
    if (sectors.romRead) record.biosBefore = hostopts::summariseBios(rom);
    record.storeReached = sectors.storeReached != 0;
    if (sectors.storeReached && sectors.imageReady) {
        hostopts::BiosSummary image;
        image.valid = sectors.imageValid != 0;
        image.versionMajor = static_cast<std::uint8_t>(sectors.imageVersionMajor);
        image.versionMinor = static_cast<std::uint8_t>(sectors.imageVersionMinor);
        image.subsystemVendor = static_cast<std::uint16_t>(sectors.imageSubsystemVendor);
        image.subsystemBoard = static_cast<std::uint16_t>(sectors.imageSubsystemBoard);
        image.memoryClockMhz = static_cast<std::uint8_t>(sectors.imageMemoryClock);
        record.biosWritten = image;
    }
    if (sectors.storeReached && sectors.afterRead) {
        hostopts::BiosSummary after;
        after.valid = sectors.afterValid != 0;
        after.blank = sectors.afterBlank != 0;
        after.versionMajor = static_cast<std::uint8_t>(sectors.afterVersionMajor);
        after.versionMinor = static_cast<std::uint8_t>(sectors.afterVersionMinor);
        after.subsystemVendor = static_cast<std::uint16_t>(sectors.afterSubsystemVendor);
        after.subsystemBoard = static_cast<std::uint16_t>(sectors.afterSubsystemBoard);
        after.memoryClockMhz = static_cast<std::uint8_t>(sectors.afterMemoryClock);
        record.biosAfter = after;
    }
    record.holdsImage = sectors.holdsImage != 0;
    record.sectorsErased = static_cast<int>(sectors.sectorsErased);
    record.pagesWritten = static_cast<int>(sectors.pagesWritten);
    record.pagesRetried = static_cast<int>(sectors.pagesRetried);
    const std::uint32_t failures = sectors.failedCount < MAX_RECORDED_FAILURES ? sectors.failedCount : MAX_RECORDED_FAILURES;
    record.failedOffsets.assign(sectors.failedOffsets, sectors.failedOffsets + failures);
    const std::uint32_t differing = std::min<std::uint32_t>(sectors.differingCount, std::size(sectors.differingOffsets));
    record.differingOffsets.assign(sectors.differingOffsets, sectors.differingOffsets + differing);
    const auto tablePart = [](std::int32_t index) -> const FlashPart* {
        return index >= 0 && static_cast<std::size_t>(index) < FLASH_PART_COUNT ? &FLASH_PARTS[index] : nullptr;
    };
    if (sectors.partIdentified) {
        record.part = PartIdentity{static_cast<std::uint8_t>(sectors.partManufacturer),
                                   static_cast<std::uint8_t>(sectors.partDevice), static_cast<int>(sectors.partAnswered),
                                   static_cast<int>(sectors.partArrayChanged), tablePart(sectors.partIndex), 0};
        const FlashPart* writtenAs = tablePart(sectors.writtenAsIndex);
        record.writtenAs = writtenAs != nullptr ? writtenAs->name : "";
    }
}

// The snapshot as lspci -xxx text, one function after another, for a
// machine file's `config` (romsmith-sim replays it).
std::string pciConfigText(const PciSnapshot& snapshot) {
    std::string text;
    char line[80];
    const std::uint32_t count = snapshot.count < MAX_SNAPSHOT_FUNCTIONS ? snapshot.count : MAX_SNAPSHOT_FUNCTIONS;
    for (std::uint32_t i = 0; i < count; ++i) {
        const PciSnapshot::Function& function = snapshot.functions[i];
        // Configuration words are stored low byte first, so the higher byte is printed first:
        // bytes 86 80 at offset 0 print as 8086.
        std::snprintf(line, sizeof line, "%s %02x%02x:%02x%02x (as the boot disk found it)\n",
                      hostopts::slotText(static_cast<pciAddress>(function.address)).c_str(), function.config[1],
                      function.config[0], function.config[3], function.config[2]);
        text += line;
        for (std::uint32_t row = 0; row < PCI_CONFIG_SIZE; row += 16) {
            int length = std::snprintf(line, sizeof line, "%02x:", row);
            // `length` is where the next byte is appended. A row takes 3 characters for "00:" and
            // 16 times 3 for the bytes, 51 in all, which fits the 80 of `line` with its ending
            // zero.
            for (std::uint32_t k = 0; k < 16; ++k) {
                length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), " %02x",
                                        function.config[row + k]);
            }
            text += line;
            text += '\n';
        }
    }
    return text;
}

bool writeInto(const std::string& directory, const std::string& name, const std::vector<std::uint8_t>& bytes,
               std::string& written) {
    std::string error;
    const std::string path = directory + "/" + name;
    switch (files::writeWholeFile(path, bytes, {0644, true}, error)) {
        case files::WholeFileResult::written:
            written += (written.empty() ? "" : ", ") + name;
            return true;
        case files::WholeFileResult::exists:
            std::fprintf(stderr, "romsmith-bootdisk: %s exists already; nothing is overwritten\n", path.c_str());
            return false;
        case files::WholeFileResult::failed: break;
    }
    std::fprintf(stderr, "romsmith-bootdisk: cannot write %s (%s)\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace

bool readRun(const std::vector<std::uint8_t>& disk, ExtractedRun& run, std::string& error) {
    DiskSettings settings;
    if (!readDiskSettings(disk, settings)) {
        error = "not a romsmith boot disk";
        return false;
    }
    RunRecordSectors sectors;
    std::memcpy(&sectors, sectorAt(disk, settings.recordLba), sizeof sectors);
    if (std::memcmp(sectors.magic, RECORD_MAGIC, sizeof sectors.magic) != 0 || sectors.state == RUN_NOT_STARTED) {
        error = "the disk holds no run: it has not been booted, or the run stopped before it read the card";
        return false;
    }
    const std::uint8_t* rom = sectorAt(disk, settings.backupLba);
    run.backup.assign(rom, rom + EPROM_SIZE);
    run.backupKept = sectors.backupKept != 0;
    run.ended = sectors.state == RUN_ENDED;
    run.exitStatus = sectors.exitStatus;
    const std::uint32_t logSize = sectors.logSize < LOG_SIZE ? sectors.logSize : LOG_SIZE;
    const char* log = reinterpret_cast<const char*>(sectorAt(disk, settings.logLba));
    run.log.assign(log, log + (run.ended ? logSize : 0));
    fillRecord(sectors, run.backup, run.record);
    SoundBackupHeader sound;
    std::memcpy(&sound, sectorAt(disk, settings.soundBackupLba), sizeof sound);
    if (std::memcmp(sound.magic, SOUND_BACKUP_MAGIC, sizeof sound.magic) == 0) {
        const std::uint8_t* bytes = sectorAt(disk, std::uint64_t{settings.soundBackupLba} + 1);
        run.soundBackup.assign(bytes, bytes + EPROM_SIZE);
    }
    PciSnapshot snapshot;
    std::memcpy(&snapshot, sectorAt(disk, settings.pciSnapshotLba), sizeof snapshot);
    run.pciConfig = pciConfigText(snapshot);
    if (!run.backupKept) run.backup.clear();
    return true;
}

int extractRun(const std::string& diskPath, const std::string& directory) {
    std::vector<std::uint8_t> disk;
    std::string error;
    if (!readDiskFile(diskPath, disk, error)) {
        std::fprintf(stderr, "romsmith-bootdisk: %s\n", error.c_str());
        return 1;
    }
    ExtractedRun run;
    if (!readRun(disk, run, error)) {
        std::fprintf(stderr, "romsmith-bootdisk: %s: %s\n", diskPath.c_str(), error.c_str());
        return 1;
    }
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "romsmith-bootdisk: cannot create %s (%s)\n", directory.c_str(), std::strerror(errno));
        return 1;
    }
    std::string written;
    if (run.backupKept) {
        if (!writeInto(directory, "backup.bin", run.backup, written)) return 1;
        run.record.backupPath = directory + "/backup.bin";
    }
    if (!run.soundBackup.empty() && run.soundBackup != run.backup &&
        !writeInto(directory, "sound-backup.bin", run.soundBackup, written)) {
        return 1;
    }
    if (!run.ended) {
        std::fprintf(stderr, "romsmith-bootdisk: the run on %s did not end (the PC was switched off or reset while it "
                     "wrote the EPROM)%s\n", diskPath.c_str(),
                     run.backupKept ? "; the EPROM as it was before is in backup.bin" : "");
        return 1;
    }
    const std::string json = hostopts::runReportJson(run.record, run.exitStatus);
    if (!writeInto(directory, "report.json", std::vector<std::uint8_t>(json.begin(), json.end()), written) ||
        !writeInto(directory, "console.log", std::vector<std::uint8_t>(run.log.begin(), run.log.end()), written) ||
        !writeInto(directory, "pci-config.lspci", std::vector<std::uint8_t>(run.pciConfig.begin(), run.pciConfig.end()),
                   written)) {
        return 1;
    }
    std::fprintf(stderr, "romsmith-bootdisk: written in %s: %s\n", directory.c_str(), written.c_str());
    return 0;
}

}  // namespace bootdisk
