#include "bootdisk/tool/disk_extract.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <algorithm>

#include "bootdisk/disk_layout.h"
#include "bootdisk/run_record_sectors.h"
#include "bootdisk/tool/disk_file.h"
#include "bootdisk/tool/disk_image.h"
#include "common/message_sink.h"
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

// The snapshot as lspci -xxx text, one function after another, for a
// machine file's `config` (romsmith-sim replays it).
std::string pciConfigText(const PciSnapshot& snapshot) {
    std::string text;
    char line[80];
    const std::uint32_t count = snapshot.count < MAX_SNAPSHOT_FUNCTIONS ? snapshot.count : MAX_SNAPSHOT_FUNCTIONS;
    for (std::uint32_t i = 0; i < count; ++i) {
        const PciSnapshot::Function& function = snapshot.functions[i];
        std::snprintf(line, sizeof line, "%s %02x%02x:%02x%02x (as the boot disk found it)\n",
                      hostopts::slotText(static_cast<pciAddress>(function.address)).c_str(), function.config[1],
                      function.config[0], function.config[3], function.config[2]);
        text += line;
        for (std::uint32_t row = 0; row < PCI_CONFIG_SIZE; row += 16) {
            int length = std::snprintf(line, sizeof line, "%02x:", row);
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
    MessageSink& messages = messagesOr(nullptr);
    std::string error;
    const std::string path = directory + "/" + name;
    switch (files::writeWholeFile(path, bytes, {0644, true}, error)) {
        case files::WholeFileResult::written:
            written += (written.empty() ? "" : ", ") + name;
            return true;
        case files::WholeFileResult::exists:
            messages.err("romsmith-bootdisk: %s exists already; nothing is overwritten\n", path.c_str());
            return false;
        case files::WholeFileResult::failed: break;
    }
    messages.err("romsmith-bootdisk: cannot write %s (%s)\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace

bool readRun(const std::vector<std::uint8_t>& disk, ExtractedRun& run, std::string& error) {
    DiskSettings settings;
    if (!readDiskSettings(disk, settings)) {
        error = "not a romsmith boot disk";
        return false;
    }
    KeptRun kept;
    if (!readKeptRun(sectorAt(disk, settings.recordLba), kept) || kept.state == RUN_NOT_STARTED) {
        error = "the disk holds no run: it has not been booted, or the run stopped before it read the card";
        return false;
    }
    const std::uint8_t* rom = sectorAt(disk, settings.backupLba);
    run.backup.assign(rom, rom + EPROM_SIZE);
    run.backupKept = kept.backupKept;
    run.ended = kept.state == RUN_ENDED;
    run.exitStatus = kept.exitStatus;
    const std::uint32_t logSize = kept.logSize < LOG_SIZE ? kept.logSize : LOG_SIZE;
    const char* log = reinterpret_cast<const char*>(sectorAt(disk, settings.logLba));
    run.log.assign(log, log + (run.ended ? logSize : 0));
    run.record = kept.record;
    // The ROM the run read is in the backup sectors, for the BIOS before it.
    if (kept.romRead) run.record.biosBefore = hostopts::summariseBios(run.backup);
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
    MessageSink& messages = messagesOr(nullptr);
    std::vector<std::uint8_t> disk;
    std::string error;
    if (!readDiskFile(diskPath, disk, error)) {
        messages.err("romsmith-bootdisk: %s\n", error.c_str());
        return 1;
    }
    ExtractedRun run;
    if (!readRun(disk, run, error)) {
        messages.err("romsmith-bootdisk: %s: %s\n", diskPath.c_str(), error.c_str());
        return 1;
    }
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
        messages.err("romsmith-bootdisk: cannot create %s (%s)\n", directory.c_str(), std::strerror(errno));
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
        messages.err("romsmith-bootdisk: the run on %s did not end (the PC was switched off or reset while it "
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
    messages.err("romsmith-bootdisk: written in %s: %s\n", directory.c_str(), written.c_str());
    return 0;
}

}  // namespace bootdisk
