#include "bootdisk/tool/disk_image.h"

#include <cstring>

namespace bootdisk {

namespace {

// Rounds up: with 512-byte sectors, 513 bytes give 1024 / 512 = 2, and 0 bytes give 0.
std::uint32_t sectorsFor(std::size_t bytes) {
    return static_cast<std::uint32_t>((bytes + SECTOR_SIZE - 1) / SECTOR_SIZE);
}

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value & 0xffff);
    put16(bytes, at + 2, value >> 16);
}

// The CHS bytes of a partition entry for `lba` in the disk's geometry:
// head, sector with the cylinder's bits 9 and 8, the cylinder's low byte.
void putChs(std::vector<std::uint8_t>& disk, std::size_t at, std::uint32_t lba) {
    const std::uint32_t cylinder = lba / DISK_CYLINDER_SECTORS;
    const std::uint32_t head = lba % DISK_CYLINDER_SECTORS / DISK_SECTORS_PER_TRACK;
    const std::uint32_t sector = lba % DISK_SECTORS_PER_TRACK + 1;
    disk[at] = static_cast<std::uint8_t>(head);
    disk[at + 1] = static_cast<std::uint8_t>(sector | ((cylinder >> 2) & 0xc0));
    disk[at + 2] = static_cast<std::uint8_t>(cylinder);
}

// One active partition over everything after the boot sector (type DAh, data
// of no file system): firmware that looks for a partition table before it
// treats a USB stick as a hard disk finds one, and firmware that takes the
// geometry from it finds the disk's (whole cylinders of DISK_HEADS heads and
// DISK_SECTORS_PER_TRACK sectors).
void putPartitionEntry(std::vector<std::uint8_t>& disk, std::uint32_t totalSectors) {
    const std::size_t entry = PARTITION_TABLE_OFFSET;
    disk[entry] = 0x80;
    putChs(disk, entry + 1, 1);
    disk[entry + 4] = 0xda;
    putChs(disk, entry + 5, totalSectors - 1);
    put32(disk, entry + 8, 1);
    put32(disk, entry + 12, totalSectors - 1);
}

// A 1.44 MB floppy's file system: two FATs of 9 sectors, a root folder of
// 224 entries, the rest clusters of one sector.
constexpr std::uint32_t FLOPPY_FAT_SECTORS = 9;
constexpr std::uint32_t FLOPPY_ROOT_ENTRIES = 224;
constexpr std::uint32_t FLOPPY_FILE_SYSTEM_SECTORS = 2 * FLOPPY_FAT_SECTORS + FLOPPY_ROOT_ENTRIES * 32 / SECTOR_SIZE;
constexpr std::uint8_t FLOPPY_MEDIA = 0xf0;

void putText(std::vector<std::uint8_t>& bytes, std::size_t at, const char* text, std::size_t length) {
    std::memcpy(bytes.data() + at, text, length);
}

// The BIOS parameter block that floppy firmware and other systems look for
// in a floppy's boot sector, and an empty FAT12 file system whose reserved
// sectors are the boot disk's `reservedSectors`.
void putFloppyFileSystem(std::vector<std::uint8_t>& disk, std::uint32_t reservedSectors) {
    putText(disk, 0x03, "ROMSMITH", 8);
    put16(disk, 0x0b, SECTOR_SIZE);
    disk[0x0d] = 1;  // sectors a cluster
    put16(disk, 0x0e, reservedSectors);
    disk[0x10] = 2;  // FATs
    put16(disk, 0x11, FLOPPY_ROOT_ENTRIES);
    put16(disk, 0x13, FLOPPY_SECTORS);
    disk[0x15] = FLOPPY_MEDIA;
    put16(disk, 0x16, FLOPPY_FAT_SECTORS);
    put16(disk, 0x18, FLOPPY_TRACK_SECTORS);
    put16(disk, 0x1a, FLOPPY_HEADS);
    disk[0x24] = 0x00;  // the first floppy drive
    disk[0x26] = 0x29;  // the extended block's signature: serial number, label, type follow
    put32(disk, 0x27, 0x524d5348);
    putText(disk, 0x2b, "ROMSMITH   ", 11);
    putText(disk, 0x36, "FAT12   ", 8);
    for (std::uint32_t fat = 0; fat < 2; ++fat) {
        const std::size_t at = static_cast<std::size_t>(reservedSectors + fat * FLOPPY_FAT_SECTORS) * SECTOR_SIZE;
        disk[at] = FLOPPY_MEDIA;  // the two reserved entries: the media byte, then all ones
        disk[at + 1] = disk[at + 2] = 0xff;
    }
}

// The program's arguments, each ended by a zero, the image name last.
bool packArguments(const DiskContents& contents, DiskSettings& settings, std::string& error) {
    std::vector<std::string> arguments = contents.options;
    arguments.push_back(contents.imageName);
    // The image name takes one of the places, hence the limit less one in the message.
    if (arguments.size() > MAX_ARGUMENTS) {
        error = "too many options for the boot disk (at most " + std::to_string(MAX_ARGUMENTS - 1) + ")";
        return false;
    }
    std::size_t at = 0;
    for (const std::string& argument : arguments) {
        // The added 1 is the ending zero; arguments that fill the space exactly still pass.
        if (at + argument.size() + 1 > ARGUMENT_SPACE) {
            error = "the options are too long for the boot disk";
            return false;
        }
        std::memcpy(settings.arguments + at, argument.c_str(), argument.size() + 1);
        at += argument.size() + 1;
    }
    settings.argumentCount = static_cast<std::uint32_t>(arguments.size());
    return true;
}

}  // namespace

bool buildDiskImage(const DiskContents& contents, std::vector<std::uint8_t>& disk, std::string& error) {
    if (contents.bootSector.size() != SECTOR_SIZE) {
        error = "the boot sector is not one sector";
        return false;
    }
    const std::uint32_t programSectors = sectorsFor(contents.program.size());
    if (programSectors == 0 || programSectors > 0xffff) {
        error = "the boot program does not fit the boot sector's loader";
        return false;
    }
    if (contents.image.size() > IMAGE_LIMIT) {
        error = "the image is larger than 64 KB";
        return false;
    }
    if (contents.imageName.empty() || contents.imageName.size() >= IMAGE_NAME_SPACE) {
        error = "the image's name must be 1 to " + std::to_string(IMAGE_NAME_SPACE - 1) + " characters";
        return false;
    }
    if (contents.flashPart.size() >= FLASH_PART_NAME_SPACE) {
        error = "the flash part's name is too long for the boot disk";
        return false;
    }
    DiskSettings settings{};
    std::memcpy(settings.flashPart, contents.flashPart.c_str(), contents.flashPart.size() + 1);
    std::memcpy(settings.magic, SETTINGS_MAGIC, sizeof settings.magic);
    settings.flags = contents.flags;
    settings.debugExitPort = contents.debugExitPort;
    std::memcpy(settings.imageName, contents.imageName.c_str(), contents.imageName.size() + 1);
    if (!packArguments(contents, settings, error)) return false;
    const std::uint32_t settingsLba = 1 + programSectors;
    settings.imageLba = settingsLba + 1;
    settings.imageSize = static_cast<std::uint32_t>(contents.image.size());
    settings.backupLba = settings.imageLba + sectorsFor(IMAGE_LIMIT);
    settings.recordLba = settings.backupLba + BACKUP_SECTORS;
    settings.logLba = settings.recordLba + RUN_RECORD_SECTORS;
    settings.pciSnapshotLba = settings.logLba + LOG_SECTORS;
    settings.soundBackupLba = settings.pciSnapshotLba + PCI_SNAPSHOT_SECTORS;
    const std::uint32_t usedSectors = settings.soundBackupLba + 1 + BACKUP_SECTORS;
    // A hard disk is whole cylinders of its own geometry; a floppy has the
    // floppy's, and its file system begins right after the used sectors.
    const std::uint32_t diskSectors =
        contents.floppy ? FLOPPY_SECTORS
                        : (usedSectors + DISK_CYLINDER_SECTORS - 1) / DISK_CYLINDER_SECTORS * DISK_CYLINDER_SECTORS;

    if (contents.floppy && usedSectors + FLOPPY_FILE_SYSTEM_SECTORS > FLOPPY_SECTORS) {
        error = "the disk does not fit a 1.44 MB floppy";
        return false;
    }
    disk.assign(static_cast<std::size_t>(diskSectors) * SECTOR_SIZE, 0);
    std::memcpy(disk.data(), contents.bootSector.data(), SECTOR_SIZE);
    put16(disk, BOOT_SECTORS_LEFT_OFFSET, programSectors);
    put16(disk, BOOT_PROGRAM_SECTORS_OFFSET, programSectors);
    disk[BOOT_FLAGS_OFFSET] = contents.forceChs ? BOOT_FORCE_CHS : 0;
    if (contents.floppy) {
        putFloppyFileSystem(disk, usedSectors);
    } else {
        putPartitionEntry(disk, diskSectors);
    }
    std::memcpy(disk.data() + SECTOR_SIZE, contents.program.data(), contents.program.size());
    std::memcpy(disk.data() + static_cast<std::size_t>(settingsLba) * SECTOR_SIZE, &settings, sizeof settings);
    if (!contents.image.empty()) {
        std::memcpy(disk.data() + static_cast<std::size_t>(settings.imageLba) * SECTOR_SIZE, contents.image.data(),
                    contents.image.size());
    }
    return true;
}

namespace {

// True when the sectors from `lba` on, `count` of them, lie on a disk of
// `diskSectors` sectors at or after `first`; in 64 bits, so no sum of a
// crafted disk's numbers wraps.
bool regionFits(std::uint64_t lba, std::uint64_t count, std::uint64_t first, std::uint64_t diskSectors) {
    return lba >= first && lba + count <= diskSectors;
}

}  // namespace

bool readDiskSettings(const std::vector<std::uint8_t>& disk, DiskSettings& settings) {
    const std::uint64_t diskSectors = disk.size() / SECTOR_SIZE;
    if (diskSectors < 2) return false;
    const std::uint64_t programSectors =
        disk[BOOT_PROGRAM_SECTORS_OFFSET] | (disk[BOOT_PROGRAM_SECTORS_OFFSET + 1] << 8);
    const std::uint64_t settingsLba = 1 + programSectors;
    if (!regionFits(settingsLba, 1, 1, diskSectors)) return false;
    std::memcpy(&settings, disk.data() + settingsLba * SECTOR_SIZE, sizeof settings);
    if (std::memcmp(settings.magic, SETTINGS_MAGIC, sizeof settings.magic) != 0) return false;
    if (settings.imageSize > IMAGE_LIMIT || settings.argumentCount > MAX_ARGUMENTS) return false;
    // Each region after the one before it, the last within the disk.
    return regionFits(settings.imageLba, sectorsFor(settings.imageSize), settingsLba + 1, diskSectors) &&
           regionFits(settings.backupLba, BACKUP_SECTORS,
                      std::uint64_t{settings.imageLba} + sectorsFor(settings.imageSize), diskSectors) &&
           regionFits(settings.recordLba, RUN_RECORD_SECTORS, std::uint64_t{settings.backupLba} + BACKUP_SECTORS,
                      diskSectors) &&
           regionFits(settings.logLba, LOG_SECTORS, std::uint64_t{settings.recordLba} + RUN_RECORD_SECTORS,
                      diskSectors) &&
           regionFits(settings.pciSnapshotLba, PCI_SNAPSHOT_SECTORS, std::uint64_t{settings.logLba} + LOG_SECTORS,
                      diskSectors) &&
           regionFits(settings.soundBackupLba, 1 + BACKUP_SECTORS,
                      std::uint64_t{settings.pciSnapshotLba} + PCI_SNAPSHOT_SECTORS, diskSectors);
}

}  // namespace bootdisk
