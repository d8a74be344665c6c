// Where a boot disk keeps what it carries and what a run leaves on it, the
// same for the disk builder, the program on the disk and the extractor.
//
//   sector 0                     the boot sector (program size at 0x1B2,
//                                flags at 0x1B4, a floppy's BIOS parameter
//                                block at 0x03)
//   1 .. P                       the program, loaded to 0000:8000 (its first
//                                two sectors the loader of the rest)
//   P + 1                        DiskSettings: options, image, flags
//   then                         the image, the backup (128 sectors), the
//                                run's record (RUN_RECORD_SECTORS, as
//                                run_record_sectors.h writes it), the
//                                console log (LOG_SECTORS), the PCI
//                                functions as the run found them
//                                (PCI_SNAPSHOT_SECTORS), and the newest
//                                sound backup: a SoundBackupHeader sector
//                                and 128 sectors of EPROM
//   then on a hard disk zeroes up to the cylinder's end (the disk is
//   whole cylinders), on a floppy the FAT12 file system
#pragma once

#include <cstdint>

namespace bootdisk {

constexpr std::uint32_t SECTOR_SIZE = 512;
constexpr std::uint32_t BOOT_PROGRAM_SECTORS_OFFSET = 0x1b2;  // 16 bits in the boot sector
constexpr std::uint32_t BOOT_SECTORS_LEFT_OFFSET = 0x1b0;     // the same count, as earlier boot sectors read it
constexpr std::uint32_t BOOT_FLAGS_OFFSET = 0x1b4;            // BootFlag bits, read by the loader
constexpr std::uint32_t BPB_OFFSET = 0x03;                    // a floppy's BIOS parameter block
constexpr std::uint32_t BPB_END = 0x3e;
constexpr std::uint32_t PARTITION_TABLE_OFFSET = 0x1be;
constexpr std::uint32_t EPROM_SIZE = 0x10000;
constexpr std::uint32_t IMAGE_LIMIT = 0x10000;
constexpr std::uint32_t BACKUP_SECTORS = EPROM_SIZE / SECTOR_SIZE;
constexpr std::uint32_t RUN_RECORD_SECTORS = 8;
constexpr std::uint32_t LOG_SIZE = 0x20000;
constexpr std::uint32_t LOG_SECTORS = LOG_SIZE / SECTOR_SIZE;
constexpr std::uint32_t MAX_ARGUMENTS = 32;
constexpr std::uint32_t ARGUMENT_SPACE = 320;
constexpr std::uint32_t IMAGE_NAME_SPACE = 64;
constexpr std::uint32_t FLASH_PART_NAME_SPACE = 32;
constexpr std::uint32_t PCI_CONFIG_SIZE = 256;
constexpr std::uint32_t MAX_SNAPSHOT_FUNCTIONS = 62;
constexpr std::uint32_t PCI_SNAPSHOT_SECTORS = 32;

// The geometry the disk's partition entry describes, and the disk is a whole
// number of its cylinders: firmware that emulates a disk (iPXE's SAN boot,
// USB sticks on many BIOSes) takes heads and sectors per track from the
// partition entry's CHS end and counts the cylinders as the disk's sectors
// over a cylinder's; a disk smaller than one cylinder then has none, and its
// first sector cannot be read through int 13h at all.
constexpr std::uint32_t DISK_HEADS = 16;
constexpr std::uint32_t DISK_SECTORS_PER_TRACK = 63;
constexpr std::uint32_t DISK_CYLINDER_SECTORS = DISK_HEADS * DISK_SECTORS_PER_TRACK;

constexpr char SETTINGS_MAGIC[16] = "romsmith boot 1";
constexpr char RECORD_MAGIC[16] = "romsmith run 3";  // the record of run_record_sectors.h

// The 1.44 MB floppy: 80 cylinders, 2 heads, 18 sectors a track. The
// layout above is the same on it; behind it an empty FAT12 file system,
// whose reserved sectors are the layout's, so that a system that reads the
// floppy finds a file system and leaves the disk's own sectors alone.
constexpr std::uint32_t FLOPPY_SECTORS = 2880;
constexpr std::uint32_t FLOPPY_TRACK_SECTORS = 18;
constexpr std::uint32_t FLOPPY_HEADS = 2;

enum BootFlag : std::uint8_t {
    BOOT_FORCE_CHS = 1,  // the loader and the disk's transfers take the CHS path (for tests)
};

enum SettingsFlag : std::uint32_t {
    FLAG_UNATTENDED = 1,  // no question before the write
    FLAG_DEBUG_EXIT = 2,  // the exit status out through QEMU's isa-debug-exit port
    FLAG_VERIFY = 4,      // --verify: the card compared with the image, nothing written
    FLAG_DRY_RUN = 8,     // --dry-run: the run up to the first store, the pages compared instead
    FLAG_NETWORK = 16,    // booted over the network: no question, no key; a finished run
                          // restarts the PC, and a disk that holds one boots on to the PC's own
};

struct DiskSettings {
    char magic[16];
    std::uint32_t flags;
    std::uint32_t debugExitPort;
    std::uint32_t imageLba;
    std::uint32_t imageSize;
    std::uint32_t backupLba;
    std::uint32_t recordLba;
    std::uint32_t logLba;
    std::uint32_t pciSnapshotLba;
    std::uint32_t soundBackupLba;  // its header sector; the EPROM follows
    std::uint32_t argumentCount;               // the program's arguments after its name
    char imageName[IMAGE_NAME_SPACE];          // the file name the program is given
    char arguments[ARGUMENT_SPACE];            // argumentCount texts, each ended by a zero
    char flashPart[FLASH_PART_NAME_SPACE];     // --flash-part's entry of the table, "" for none
};
static_assert(sizeof(DiskSettings) <= SECTOR_SIZE);

enum RunState : std::uint32_t {
    RUN_NOT_STARTED = 0,
    RUN_BACKUP_KEPT = 1,  // the backup is on the disk; the walk was about to store
    RUN_ENDED = 2,        // the run ended and its record is whole
};

// Whose EPROM the sound backup is: a ROM that passed the checks, kept from
// run to run so that a card whose write failed still has one on the disk.
constexpr char SOUND_BACKUP_MAGIC[16] = "romsmith sound";
struct SoundBackupHeader {
    char magic[16];
    std::uint32_t cardAddress;
    std::uint32_t cardVendorId;
    std::uint32_t cardDeviceId;
};

// The configuration space of every function of bus 0 as the firmware left
// it, read before the program's run: what the card looked like to it, and
// what a virtual twin of the machine needs.
struct PciSnapshot {
    std::uint32_t count;
    struct Function {
        std::uint32_t address;  // the PCI BIOS's bus/device/function word
        std::uint8_t config[PCI_CONFIG_SIZE];
    } functions[MAX_SNAPSHOT_FUNCTIONS];
};
static_assert(sizeof(PciSnapshot) <= PCI_SNAPSHOT_SECTORS * SECTOR_SIZE);

}  // namespace bootdisk
