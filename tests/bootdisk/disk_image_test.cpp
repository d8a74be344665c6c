// The disk builder, the extractor and romsmith-bootdisk's command line on
// the host: a disk's layout, a run's record made into the report's JSON, and
// the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bootdisk/disk_layout.h"
#include "bootdisk/run_record_sectors.h"
#include "bootdisk/tool/bootdisk_options.h"
#include "bootdisk/tool/disk_command.h"
#include "bootdisk/tool/disk_extract.h"
#include "bootdisk/tool/disk_image.h"
#include "app/run_notices.h"
#include "eprom/flash_parts.h"
#include "hostopts/run_record.h"
#include "guest_image.h"
#include "support/capture.h"
#include "support/file_contents.h"

namespace {

using namespace bootdisk;

// The baseline the disks here are built from. Each part has its own fill byte (0x90, 0xCC, 0x55),
// so a byte read back from the disk shows which part landed there. The 10 bytes beyond three
// sectors force the program's size to be rounded up.
DiskContents someContents() {
    DiskContents contents;
    contents.bootSector.assign(SECTOR_SIZE, 0x90);
    contents.program.assign(3 * SECTOR_SIZE + 10, 0xCC);
    contents.imageName = "image.bin";
    contents.image.assign(32768, 0x55);
    contents.options = {"-a", "-d1"};
    contents.flags = FLAG_UNATTENDED;
    return contents;
}

TEST(BootdiskImage, LaysTheProgramSettingsAndImageOutWhereTheLoaderLooks) {
    std::vector<std::uint8_t> disk;
    std::string error;
    ASSERT_TRUE(buildDiskImage(someContents(), disk, error)) << error;
    // The loader's count is rounded up, so the 10 bytes take a fourth sector. With the boot sector
    // at 0, the program fills sectors 1 to 4.
    EXPECT_EQ(disk[BOOT_SECTORS_LEFT_OFFSET], 4);  // 3 sectors and 10 bytes
    EXPECT_EQ(disk[BOOT_PROGRAM_SECTORS_OFFSET], 4);
    EXPECT_EQ(disk[SECTOR_SIZE], 0xCC);
    EXPECT_EQ(disk[5 * SECTOR_SIZE - 1], 0) << "the program's last sector is padded";
    DiskSettings settings;
    ASSERT_TRUE(readDiskSettings(disk, settings));
    // The program ends with sector 4, so an image starting at 6 leaves exactly one sector, 5,
    // between them.
    EXPECT_EQ(settings.imageLba, 6u);
    EXPECT_EQ(settings.imageSize, 32768u);
    EXPECT_EQ(disk[settings.imageLba * SECTOR_SIZE], 0x55);
    EXPECT_EQ(settings.flags, FLAG_UNATTENDED);
    ASSERT_EQ(settings.argumentCount, 3u);
    // The arguments lie end to end, each closed by a zero byte: "-a" takes 3 bytes and "-d1" takes
    // 4, so the name starts at offset 7. The explicit length 7 is needed because a string built
    // from the literal alone would stop at its first zero.
    EXPECT_EQ(std::string(settings.arguments, 8), std::string("-a\0-d1\0", 7) + 'i');
    EXPECT_STREQ(settings.arguments + 7, "image.bin") << "the file name comes last";
    EXPECT_EQ(disk.size() % SECTOR_SIZE, 0u);
    // This is a lower bound, so padding beyond it is allowed, but the sector at soundBackupLba and
    // the BACKUP_SECTORS after it must lie inside the disk.
    EXPECT_GE(disk.size(), static_cast<std::size_t>(settings.soundBackupLba + 1 + BACKUP_SECTORS) * SECTOR_SIZE);
}

// Firmware that emulates a disk (iPXE's SAN boot among them) takes heads and
// sectors per track from the partition entry's CHS end and counts the
// cylinders as whole ones of the disk's size: the disk must hold at least
// one, and the entry's CHS must name its first and last sectors.
TEST(BootdiskImage, ItsPartitionEntryDescribesWholeCylindersOfTheDisk) {
    std::vector<std::uint8_t> disk;
    std::string error;
    ASSERT_TRUE(buildDiskImage(someContents(), disk, error)) << error;
    const std::uint8_t* entry = disk.data() + PARTITION_TABLE_OFFSET;
    const auto chsLba = [](const std::uint8_t* chs, std::uint32_t heads, std::uint32_t sectors) {
        const std::uint32_t cylinder = chs[2] | ((chs[1] & 0xc0u) << 2);
        return (cylinder * heads + chs[0]) * sectors + (chs[1] & 0x3fu) - 1;
    };
    const std::uint32_t heads = entry[5] + 1u, sectors = entry[6] & 0x3fu;  // as the firmware guesses them
    const std::uint32_t total = static_cast<std::uint32_t>(disk.size() / SECTOR_SIZE);
    EXPECT_EQ(heads, DISK_HEADS);
    EXPECT_EQ(sectors, DISK_SECTORS_PER_TRACK);
    EXPECT_EQ(total % (heads * sectors), 0u) << "the disk ends inside a cylinder";
    EXPECT_GE(total / (heads * sectors), 1u) << "the firmware would find no cylinder";
    EXPECT_EQ(entry[0], 0x80);
    EXPECT_EQ(entry[4], 0xda);
    EXPECT_EQ(chsLba(entry + 1, heads, sectors), 1u);
    EXPECT_EQ(chsLba(entry + 5, heads, sectors), total - 1);
    EXPECT_EQ(entry[8] | entry[9] << 8 | entry[10] << 16 | entry[11] << 24, 1);
    EXPECT_EQ(static_cast<std::uint32_t>(entry[12] | entry[13] << 8 | entry[14] << 16 | entry[15] << 24), total - 1);
}

TEST(BootdiskImage, RefusesWhatDoesNotFit) {
    struct Row {
        const char* what;
        void (*spoil)(DiskContents&);
    };
    // The name row and the option-count row use the constants themselves, not one more: the name
    // also needs its closing zero, and the image name takes an argument place beside the options.
    // Three options of 120 characters come to 363 bytes with their closing zeros.
    const Row rows[] = {
        {"an image over 64 KB", [](DiskContents& c) { c.image.assign(IMAGE_LIMIT + 1, 0); }},
        {"no image name", [](DiskContents& c) { c.imageName.clear(); }},
        {"a name too long", [](DiskContents& c) { c.imageName.assign(IMAGE_NAME_SPACE, 'n'); }},
        {"too many options", [](DiskContents& c) { c.options.assign(MAX_ARGUMENTS, "-a"); }},
        {"options too long", [](DiskContents& c) { c.options.assign(3, std::string(120, 'v')); }},
        {"no program", [](DiskContents& c) { c.program.clear(); }},
        {"a boot sector of another size", [](DiskContents& c) { c.bootSector.resize(511); }},
    };
    for (const Row& row : rows) {
        // A fresh copy for each row keeps one row's damage from causing the next row's refusal.
        DiskContents contents = someContents();
        row.spoil(contents);
        std::vector<std::uint8_t> disk;
        std::string error;
        EXPECT_FALSE(buildDiskImage(contents, disk, error)) << row.what;
        EXPECT_NE(error, "") << row.what;
    }
}

// A disk as its program leaves it: `record` in its sectors (none when
// null), the log and a ROM as read.
std::vector<std::uint8_t> diskWithRecord(const KeptRun* record, const char* log) {
    std::vector<std::uint8_t> disk;
    std::string error;
    buildDiskImage(someContents(), disk, error);
    DiskSettings settings;
    readDiskSettings(disk, settings);
    if (record != nullptr) {
        EXPECT_TRUE(writeKeptRun(*record, disk.data() + settings.recordLba * SECTOR_SIZE));
    }
    std::memcpy(disk.data() + settings.logLba * SECTOR_SIZE, log, std::strlen(log));
    disk[settings.backupLba * SECTOR_SIZE] = 0x55;  // a ROM as read: 55 AA, not a valid BIOS
    disk[settings.backupLba * SECTOR_SIZE + 1] = 0xAA;
    return disk;
}

KeptRun endedRecord() {
    KeptRun kept;
    kept.state = RUN_ENDED;
    kept.exitStatus = 1;
    kept.romRead = true;
    kept.backupKept = true;
    kept.logSize = 6;
    hostopts::RunRecord& record = kept.record;
    record.programOutcome = RunOutcome::Failed;
    record.card = hostopts::OpenedCard{1, "00:06.0", 0x7A7A, 0x0042};
    record.storeReached = true;
    hostopts::BiosSummary image;
    image.valid = true;
    image.versionMajor = 1;
    image.versionMinor = 1;
    image.subsystemVendor = 0x7A7A;
    image.subsystemBoard = 0x0100;
    image.memoryClockMhz = 83;
    record.biosWritten = image;
    // The EPROM read back after the failed walk: no valid BIOS.
    record.biosAfter = hostopts::BiosSummary{};
    record.sectorsErased = 3;
    record.pagesWritten = 4;
    record.pagesRetried = 2;
    record.failedOffsets = {0x280, 0x1200};
    return kept;
}

const KeptRun ENDED = endedRecord();

std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8);
}

// A 1.44 MB floppy: the same layout at its start, the parameter block a
// floppy firmware and other systems read, an empty FAT12 file system whose
// reserved sectors are the disk's own, and no partition table.
TEST(BootdiskImage, AFloppyIsA144MbDiskWithItsParameterBlock) {
    DiskContents contents = someContents();
    contents.bootSector.assign(SECTOR_SIZE, 0);  // as the boot code leaves these fields
    std::vector<std::uint8_t> stick, floppy;
    std::string error;
    ASSERT_TRUE(buildDiskImage(contents, stick, error)) << error;
    contents.floppy = true;
    ASSERT_TRUE(buildDiskImage(contents, floppy, error)) << error;
    EXPECT_EQ(floppy.size(), 1474560u);
    // The stick's sectors up to the sound backup's end; the stick's zeroes
    // after them, up to its cylinder's end, are no part of the floppy.
    DiskSettings stickSettings;
    ASSERT_TRUE(readDiskSettings(stick, stickSettings));
    const std::uint32_t usedSectors = stickSettings.soundBackupLba + 1 + BACKUP_SECTORS;
    const std::uint32_t reserved = word(floppy, 0x0e);
    ASSERT_EQ(reserved, usedSectors) << "the disk's own sectors are reserved";
    EXPECT_TRUE(std::equal(stick.begin() + SECTOR_SIZE, stick.begin() + std::size_t{usedSectors} * SECTOR_SIZE,
                           floppy.begin() + SECTOR_SIZE))
        << "the layout differs";
    EXPECT_EQ(std::string(floppy.begin() + 3, floppy.begin() + 11), "ROMSMITH");
    EXPECT_EQ(word(floppy, 0x0b), 512u);
    EXPECT_EQ(floppy[0x0d], 1u);
    EXPECT_EQ(floppy[0x10], 2u);
    EXPECT_EQ(word(floppy, 0x11), 224u);
    EXPECT_EQ(word(floppy, 0x13), 2880u);
    EXPECT_EQ(floppy[0x15], 0xF0);
    EXPECT_EQ(word(floppy, 0x16), 9u);
    EXPECT_EQ(word(floppy, 0x18), 18u) << "sectors a track";
    EXPECT_EQ(word(floppy, 0x1a), 2u) << "heads";
    EXPECT_EQ(floppy[0x26], 0x29);
    EXPECT_EQ(std::string(floppy.begin() + 0x36, floppy.begin() + 0x3e), "FAT12   ");
    for (const std::uint32_t fat : {reserved, reserved + 9}) {
        EXPECT_EQ(floppy[fat * SECTOR_SIZE], 0xF0);
        EXPECT_EQ(word(floppy, fat * SECTOR_SIZE + 1), 0xFFFFu);
    }
    EXPECT_TRUE(std::all_of(floppy.begin() + PARTITION_TABLE_OFFSET, floppy.begin() + 0x1fe,
                            [](std::uint8_t b) { return b == 0; }))
        << "a floppy has no partition table";
    EXPECT_EQ(stick[PARTITION_TABLE_OFFSET + 4], 0xDA) << "the stick's partition";
    EXPECT_TRUE(std::all_of(stick.begin() + 3, stick.begin() + BPB_END, [](std::uint8_t b) { return b == 0; }))
        << "no parameter block on a stick";
    EXPECT_EQ(floppy[BOOT_FLAGS_OFFSET], 0);
    contents.forceChs = true;
    ASSERT_TRUE(buildDiskImage(contents, floppy, error));
    EXPECT_EQ(floppy[BOOT_FLAGS_OFFSET], BOOT_FORCE_CHS);

    // The extractor reads a floppy as a stick.
    const KeptRun record = endedRecord();
    DiskSettings settings;
    ASSERT_TRUE(readDiskSettings(floppy, settings));
    ASSERT_TRUE(writeKeptRun(record, floppy.data() + settings.recordLba * SECTOR_SIZE));
    std::memcpy(floppy.data() + settings.logLba * SECTOR_SIZE, "FINISHED\n", 9);
    ExtractedRun run;
    ASSERT_TRUE(readRun(floppy, run, error)) << error;
    EXPECT_EQ(run.log, "FINISH");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(BootdiskExtract, MakesTheRunsRecordIntoTheReportsFields) {
    ExtractedRun run;
    std::string error;
    const KeptRun ended = endedRecord();
    ASSERT_TRUE(readRun(diskWithRecord(&ended, "FINISHED\n"), run, error)) << error;
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(run.backupKept);
    ASSERT_EQ(run.backup.size(), EPROM_SIZE);
    EXPECT_EQ(run.log, "FINISH") << "the log as long as the record says";
    run.record.backupPath = "dir/backup.bin";
    const std::string json = hostopts::runReportJson(run.record, run.exitStatus);
    for (const char* member : {"\"outcome\": \"failed\"", "\"exit_status\": 1", "\"slot\": \"00:06.0\"",
                               "\"index\": 1", "\"valid\": false", "\"bios_written\": {\n    \"state\": \"valid\",\n    \"valid\": true,\n    \"version\": \"1.1\"",
                               "\"bios_after\": {\n    \"state\": \"invalid\",\n    \"valid\": false,\n    \"version\": null",
                               "\"sectors_erased\": 3",
                               "\"pages_written\": 4", "\"pages_retried\": 2", "640,\n    4608",
                               "\"backup\": \"dir/backup.bin\""}) {
        EXPECT_NE(json.find(member), std::string::npos) << member << " in\n" << json;
    }
}

// The disk's sectors hold the program's record whole: every member comes
// back as it was written, so that the report the extractor makes is the
// one the run's record gives.
TEST(BootdiskRecord, EveryMemberOfTheRunsRecordComesBackFromItsSectors) {
    KeptRun kept = endedRecord();
    hostopts::RunRecord& record = kept.record;
    record.programOutcome = RunOutcome::Written;
    hostopts::BiosSummary before;
    before.blank = true;
    before.versionMajor = 2;
    record.biosBefore = before;
    record.differingOffsets = {0, 0xFF80};
    record.backupPath = "on the disk";
    record.part = PartIdentity{0xBF, 0xB5, 1, 1, &FLASH_PARTS[FLASH_PART_COUNT - 1], 1};
    record.writtenAs = FLASH_PARTS[0].name;
    record.signal = 15;
    record.command = "version";
    std::vector<std::uint8_t> sectors(RUN_RECORD_BYTES);
    ASSERT_TRUE(writeKeptRun(kept, sectors.data()));
    KeptRun back;
    ASSERT_TRUE(readKeptRun(sectors.data(), back));
    EXPECT_EQ(back.state, kept.state);
    EXPECT_EQ(back.exitStatus, kept.exitStatus);
    EXPECT_EQ(back.romRead, kept.romRead);
    EXPECT_EQ(back.backupKept, kept.backupKept);
    EXPECT_EQ(back.logSize, kept.logSize);
    EXPECT_EQ(hostopts::runReportJson(back.record, 0), hostopts::runReportJson(record, 0));
    EXPECT_EQ(back.record.part->part, record.part->part);
    EXPECT_STREQ(back.record.command, "version");

    // Every page failed and every page differs: the most a run can leave.
    for (std::uint32_t offset = 0; offset < EPROM_SIZE; offset += 128) {
        record.failedOffsets.push_back(offset);
        record.differingOffsets.push_back(offset);
    }
    ASSERT_TRUE(writeKeptRun(kept, sectors.data())) << "the longest record fits its sectors";
    ASSERT_TRUE(readKeptRun(sectors.data(), back));
    EXPECT_EQ(back.record.failedOffsets, record.failedOffsets);
    EXPECT_EQ(back.record.differingOffsets, record.differingOffsets);
}

// The network roll-out reads a disk's record itself to see that its run
// ended: its idea of the magics, the record's place and the finished state
// must be the disk's own.
TEST(BootdiskRecord, TheNetworkRollOutReadsTheDisksOwnLayout) {
    const std::string plugin = readText(NETBOOT_PLUGIN);
    const auto pythonBytes = [](const char* magic, std::size_t size) {
        std::string text = "b\"";
        for (std::size_t i = 0; i < size; ++i) text += magic[i] == 0 ? std::string("\\0") : std::string(1, magic[i]);
        return text + "\"";
    };
    EXPECT_NE(plugin.find("RECORD_MAGIC = " + pythonBytes(RECORD_MAGIC, sizeof RECORD_MAGIC) + "\n"),
              std::string::npos) << "the record's magic";
    EXPECT_NE(plugin.find("SETTINGS_MAGIC = " + pythonBytes(SETTINGS_MAGIC, sizeof SETTINGS_MAGIC) + "\n"),
              std::string::npos) << "the settings' magic";
    EXPECT_NE(plugin.find("RECORD_LBA_OFFSET = " + std::to_string(offsetof(DiskSettings, recordLba)) + "\n"),
              std::string::npos) << "where the settings keep the record's sector";
    EXPECT_NE(plugin.find("RUN_ENDED = " + std::to_string(RUN_ENDED) + "\n"), std::string::npos);
    // The state follows the magic as a little-endian word.
    KeptRun kept;
    kept.state = RUN_ENDED;
    std::vector<std::uint8_t> sectors(RUN_RECORD_BYTES);
    ASSERT_TRUE(writeKeptRun(kept, sectors.data()));
    EXPECT_EQ(sectors[sizeof RECORD_MAGIC], RUN_ENDED);
    EXPECT_EQ(sectors[sizeof RECORD_MAGIC + 1] | sectors[sizeof RECORD_MAGIC + 2] | sectors[sizeof RECORD_MAGIC + 3], 0);
}

TEST(BootdiskExtract, TellsARunThatNeverStoredOrNeverRanFromAWrite) {
    KeptRun refused = endedRecord();
    refused.backupKept = refused.record.storeReached = false;
    // The program's keeper sets the image written at the first store and
    // the EPROM read back after a walk that stored.
    refused.record.biosWritten.reset();
    refused.record.biosAfter.reset();
    refused.record.pagesWritten = refused.record.pagesRetried = 0;
    refused.record.failedOffsets.clear();
    ExtractedRun run;
    std::string error;
    ASSERT_TRUE(readRun(diskWithRecord(&refused, ""), run, error));
    EXPECT_FALSE(run.backupKept);
    EXPECT_TRUE(run.backup.empty());
    EXPECT_FALSE(run.record.biosAfter) << "no store: no BIOS after";
    EXPECT_FALSE(run.record.biosWritten) << "no store: no BIOS written";
    EXPECT_EQ(hostopts::reportOutcome(run.record), "refused");

    EXPECT_FALSE(readRun(diskWithRecord(nullptr, ""), run, error)) << "a disk never booted";
    EXPECT_NE(error.find("no run"), std::string::npos);
    const KeptRun notStarted;
    EXPECT_FALSE(readRun(diskWithRecord(&notStarted, ""), run, error)) << "a run that never read the card";
    EXPECT_NE(error.find("no run"), std::string::npos);
    EXPECT_FALSE(readRun(std::vector<std::uint8_t>(4096, 0), run, error));
    EXPECT_EQ(error, "not a romsmith boot disk");
}

// A disk whose settings sector was changed: the sector numbers and sizes
// a crafted disk may hold, each checked against the disk's own size.
TEST(BootdiskExtract, RefusesSettingsThatReachOutsideTheDisk) {
    struct Row {
        const char* what;
        void (*spoil)(DiskSettings&, std::uint32_t diskSectors);
    };
    const Row rows[] = {
        {"a sound backup whose end wraps past 2^32", [](DiskSettings& s, std::uint32_t) { s.soundBackupLba = 0xFFFFFFF0u; }},
        {"a sound backup behind the disk's end",
         [](DiskSettings& s, std::uint32_t diskSectors) { s.soundBackupLba = diskSectors - BACKUP_SECTORS; }},
        {"a record far behind the end", [](DiskSettings& s, std::uint32_t) { s.recordLba = 0x7FFFFFFFu; }},
        {"a log over the record", [](DiskSettings& s, std::uint32_t) { s.logLba = s.recordLba + 1; }},
        {"a snapshot over the log", [](DiskSettings& s, std::uint32_t) { s.pciSnapshotLba = s.logLba + LOG_SECTORS - 1; }},
        {"a backup over the image", [](DiskSettings& s, std::uint32_t) { s.backupLba = s.imageLba + 1; }},
        {"an image over the settings", [](DiskSettings& s, std::uint32_t) { s.imageLba -= 1; }},
        {"an image larger than the room", [](DiskSettings& s, std::uint32_t) { s.imageSize = 0xFFFFFFFFu; }},
        {"more arguments than the room", [](DiskSettings& s, std::uint32_t) { s.argumentCount = MAX_ARGUMENTS + 1; }},
    };
    const std::vector<std::uint8_t> sound = diskWithRecord(&ENDED, "FINISHED\n");
    DiskSettings settings;
    ASSERT_TRUE(readDiskSettings(sound, settings));
    const std::size_t at = (1 + sound[BOOT_PROGRAM_SECTORS_OFFSET]) * SECTOR_SIZE;
    for (const Row& row : rows) {
        std::vector<std::uint8_t> disk = sound;
        DiskSettings changed = settings;
        row.spoil(changed, static_cast<std::uint32_t>(disk.size() / SECTOR_SIZE));
        std::memcpy(disk.data() + at, &changed, sizeof changed);
        ExtractedRun run;
        std::string error;
        EXPECT_FALSE(readRun(disk, run, error)) << row.what;
        EXPECT_EQ(error, "not a romsmith boot disk") << row.what;
    }
    // The disk cut short anywhere before the sound backup's last sector, and
    // a boot sector whose program count points past the end; cut after it
    // (the zeroes up to the cylinder's end gone, as on a disk made before
    // they were there) it still reads.
    const std::size_t usedSectors = settings.soundBackupLba + 1 + BACKUP_SECTORS;
    ASSERT_LT(usedSectors, sound.size() / SECTOR_SIZE);
    for (const std::size_t sectors : {std::size_t{1}, std::size_t{5}, std::size_t{6}, usedSectors - 1}) {
        const std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + sectors * SECTOR_SIZE);
        DiskSettings read;
        EXPECT_FALSE(readDiskSettings(cut, read)) << sectors << " sectors";
    }
    const std::vector<std::uint8_t> whole(sound.begin(), sound.begin() + usedSectors * SECTOR_SIZE);
    DiskSettings read;
    EXPECT_TRUE(readDiskSettings(whole, read)) << usedSectors << " sectors";
    std::vector<std::uint8_t> counted = sound;
    counted[BOOT_PROGRAM_SECTORS_OFFSET] = counted[BOOT_PROGRAM_SECTORS_OFFSET + 1] = 0xFF;
    EXPECT_FALSE(readDiskSettings(counted, settings));
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

TEST(BootdiskExtract, WritesItsFilesOnceAndNeverOverAnother) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/disk.img", diskWithRecord(&ENDED, "FINISHED\n"));
    EXPECT_EQ(extractRun(dir + "/disk.img", dir + "/out"), 0);
    EXPECT_EQ(readText(dir + "/out/console.log"), "FINISH");
    EXPECT_EQ(readText(dir + "/out/backup.bin").size(), EPROM_SIZE);
    EXPECT_NE(readText(dir + "/out/report.json").find("\"backup\": \"" + dir + "/out/backup.bin\""),
              std::string::npos);
    EXPECT_EQ(readText(dir + "/out/pci-config.lspci"), "") << "no function was recorded";
    writeFile(dir + "/out/backup.bin", {1, 2, 3});
    const CapturedOutput again = captureOutput([&] { EXPECT_EQ(extractRun(dir + "/disk.img", dir + "/out"), 1); });
    EXPECT_NE(again.err.find("exists already; nothing is overwritten"), std::string::npos) << again.err;
    EXPECT_EQ(readText(dir + "/out/backup.bin"), std::string("\1\2\3", 3)) << "overwritten";

    const CapturedOutput missing = captureOutput([&] { EXPECT_EQ(extractRun(dir + "/none.img", dir + "/x"), 1); });
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
    const CapturedOutput blocked = captureOutput([&] {
        EXPECT_EQ(extractRun(dir + "/disk.img", dir + "/disk.img/sub"), 1);  // a file in the way
    });
    EXPECT_NE(blocked.err.find("cannot create"), std::string::npos) << blocked.err;
}

// What is not a disk image file is refused before it is read: a directory,
// a device that never ends; neither ends the program or fills the memory.
TEST(BootdiskExtract, RefusesWhatIsNoDiskImageFile) {
    const std::string dir = makeTempDir();
    for (const std::string& path : {dir, std::string("/dev/zero")}) {
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(extractRun(path, dir + "/out"), 1); });
        EXPECT_NE(output.err.find("romsmith-bootdisk: cannot read " + path + " (it is a "), std::string::npos)
            << output.err;
        EXPECT_NE(output.err.find("give the disk's image file"), std::string::npos) << output.err;
    }
}

// A run the PC was switched off in: the backup comes out, and the run is
// told as not ended.
TEST(BootdiskExtract, AnUnendedRunGivesItsBackupAndFails) {
    KeptRun cut = endedRecord();
    cut.state = RUN_BACKUP_KEPT;
    const std::string dir = makeTempDir();
    writeFile(dir + "/disk.img", diskWithRecord(&cut, ""));
    const CapturedOutput output = captureOutput([&] { EXPECT_EQ(extractRun(dir + "/disk.img", dir + "/out"), 1); });
    EXPECT_NE(output.err.find("did not end"), std::string::npos) << output.err;
    EXPECT_EQ(readText(dir + "/out/backup.bin").size(), EPROM_SIZE);
    EXPECT_EQ(readText(dir + "/out/report.json"), "") << "no report of a run that did not end";
}

// Returns the parser's error, or an empty string on success. The program name is inserted before
// the pointers are taken, because inserting can move the strings; words is a copy because argv
// needs writable characters.
std::string parse(std::vector<std::string> words, BootdiskOptions& options) {
    words.insert(words.begin(), "romsmith-bootdisk");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    std::string error;
    return parseBootdiskOptions(static_cast<int>(argv.size()), argv.data(), options, error) ? "" : error;
}

TEST(BootdiskOptions, TheImageFirstThenTheProgramsOptionsAndAfterDashesEverything) {
    BootdiskOptions options;
    EXPECT_EQ(parse({"new.rom", "-a", "-o", "disk.img", "-d1", "--unattended", "--", "-o", "-v2"}, options), "");
    EXPECT_EQ(options.image, "new.rom");
    EXPECT_EQ(options.output, "disk.img");
    EXPECT_TRUE(options.unattended);
    EXPECT_EQ(options.programOptions, (std::vector<std::string>{"-a", "-d1", "-o", "-v2"}));

    BootdiskOptions network;
    EXPECT_EQ(parse({"new.rom", "-o", "disk.img", "--network", "--", "--network"}, network), "");
    EXPECT_TRUE(network.network);
    EXPECT_FALSE(network.unattended);
    EXPECT_EQ(network.programOptions, (std::vector<std::string>{"--network"})) << "after -- it is romsmith's";

    BootdiskOptions extract;
    EXPECT_EQ(parse({"--extract", "disk.img", "out"}, extract), "");
    EXPECT_EQ(extract.extractDisk, "disk.img");
    EXPECT_EQ(extract.extractDirectory, "out");

    const std::vector<std::vector<std::string>> refused = {
        {"new.rom"},                                    // no -o
        {"-o", "disk.img"},                             // no image
        {"-a", "new.rom", "-o", "disk.img"},            // a program option before the image
        {"new.rom", "-o"},                              // -o without its file
        {"new.rom", "-o", "d", "--debug-exit", "0"},    // no port 0
        {"new.rom", "-o", "d", "--debug-exit", "0x10000"},
        {"--extract", "disk.img"},
        {"--extract", "disk.img", "out", "new.rom"},
        {"--", "-a"},
    };
    for (const auto& words : refused) {
        BootdiskOptions options;
        EXPECT_NE(parse(words, options), "") << words.size() << " words from " << words[0];
    }
}

std::vector<std::uint8_t> sampleImage() {
    return readBytes(SAMPLES_DIR "/corvanta-ka-v1.1.rom");
}

// The disk's command, checked as the program reads it at boot: what it
// refuses, the disk refuses to be made with, with the program's own words.
TEST(BootdiskCommand, WhatTheProgramWouldRefuseAtBootMakesNoDisk) {
    std::vector<std::uint8_t> badChecksum = sampleImage();
    badChecksum.at(100) ^= 1;
    std::vector<std::uint8_t> noSignature = sampleImage();
    noSignature.at(0) = 0;
    const struct {
        std::vector<std::string> options;
        std::vector<std::uint8_t> image;
        int status;
        const char* says;
    } rows[] = {
        {{"-x"}, sampleImage(), 2, "Bad option \"-x\".  Try using..."},
        {{"other.rom"}, sampleImage(), 2, "Bad argument \"other.rom\".  Try using..."},
        {{"-d9"}, sampleImage(), 2, "Number of devices = 0..7."},
        {{"-m", "300"}, sampleImage(), 2, "max clock is 255."},
        {{"--save", "eprom.bin"}, sampleImage(), 2, "--save has no place on the boot disk"},
        {{"--list"}, sampleImage(), 2, "--list has no place on the boot disk"},
        {{"--report=r.json"}, sampleImage(), 2, "--report=r.json has no place on the boot disk"},
        {{"--backup-dir", "b"}, sampleImage(), 2, "--backup-dir has no place on the boot disk"},
        {{"--flash-parts"}, sampleImage(), 2, "--flash-parts has no place on the boot disk"},
        {{"--flash-part", "NO-SUCH-PART"}, sampleImage(), 2, "no such part in romsmith's table"},
        {{"--verify", "--dry-run"}, sampleImage(), 2, "are separate commands"},
        {{"--slot", "1:2:3"}, sampleImage(), 2, "is no PCI address"},
        {{"--frobnicate"}, sampleImage(), 2, "unknown option --frobnicate"},
        {{}, {}, 1, "image.bin"},
        {{"-r"}, badChecksum, 1, "image.bin"},
        {{}, noSignature, 1, "image.bin"},
    };
    for (const auto& row : rows) {
        DiskCommand command;
        const DiskCommandCheck check = checkDiskCommand(row.options, "image.bin", row.image, command);
        const std::string what = row.options.empty() ? "no options" : row.options[0];
        EXPECT_EQ(check.status, row.status) << what << ": " << check.says;
        EXPECT_NE(check.says.find(row.says), std::string::npos) << what << ": " << check.says;
    }
    // The program's own refusal of the image, word for word as at boot.
    DiskCommand command;
    const DiskCommandCheck empty = checkDiskCommand({}, "image.bin", {}, command);
    const CapturedOutput program = captureOutput([] {
        RunOptions options;
        (void)options;
        explainUnloadedImage(messagesOr(nullptr), "image.bin", 0, 0);
    });
    EXPECT_EQ(empty.says, program.out + program.err);
}

TEST(BootdiskCommand, TheDiskTakesTheHostOptionsThatNeedNoFileSystem) {
    const struct {
        std::vector<std::string> options;
        RunMode mode;
        const char* flashPart;
        std::vector<std::string> programOptions;
    } rows[] = {
        {{"-a", "-d1"}, RunMode::Write, "", {"-a", "-d1"}},
        {{"--verify", "-v2"}, RunMode::Verify, "", {"-v2"}},
        {{"-a", "--dry-run"}, RunMode::DryRun, "", {"-a"}},
        {{"--flash-part", "SST39SF010A", "-d", "1"}, RunMode::Write, "SST39SF010A", {"-d", "1"}},
        {{"--flash-part=AT29C512", "--verify"}, RunMode::Verify, "AT29C512", {}},
        // The disk's program chooses the card by its slot itself.
        {{"-a", "--slot", "02:00.0"}, RunMode::Write, "", {"--slot=02:00.0", "-a"}},
        {{"-h"}, RunMode::Write, "", {"-h"}},  // the usage text, shown at boot
    };
    for (const auto& row : rows) {
        DiskCommand command;
        const DiskCommandCheck check = checkDiskCommand(row.options, "image.bin", sampleImage(), command);
        EXPECT_EQ(check.status, 0) << row.options[0] << ": " << check.says;
        EXPECT_EQ(check.says, "");
        EXPECT_EQ(command.mode, row.mode) << row.options[0];
        EXPECT_EQ(command.flashPart, row.flashPart);
        EXPECT_EQ(command.programOptions, row.programOptions);
    }
}

// romsmith-bootdisk itself: the refusal on its standard error, the status,
// and no file; an accepted command's host options in the disk's settings.
TEST(BootdiskCommand, RomsmithBootdiskWritesNoDiskForARefusedCommand) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/image.bin", sampleImage());
    std::string err;
    const std::string make = "cd '" + dir + "' && '" BOOTDISK_PROGRAM "' image.bin ";
    EXPECT_EQ(runCommand(make + "-x -o refused.img 2>&1 >/dev/null", &err), 2);
    EXPECT_NE(err.find("Bad option \"-x\".  Try using..."), std::string::npos) << err;
    EXPECT_NE(err.find("romsmith-bootdisk: romsmith on the disk would refuse this (status 2); no disk written\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find(" written ("), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/refused.img"));

    err.clear();
    ASSERT_EQ(runCommand(make + "--flash-part SST39SF010A --dry-run -a -o taken.img 2>&1", &err), 0) << err;
    DiskSettings settings;
    ASSERT_TRUE(readDiskSettings(readBytes(dir + "/taken.img"), settings));
    EXPECT_EQ(settings.flags, FLAG_DRY_RUN);
    EXPECT_STREQ(settings.flashPart, "SST39SF010A");
    ASSERT_EQ(settings.argumentCount, 2u) << "the host options are not the program's arguments";
    EXPECT_EQ(std::string(settings.arguments, 13), std::string("-a\0image.bin\0", 13));
}

}  // namespace

namespace {

// romsmith-bootdisk --floppy with the build's own boot sector: 1,474,560
// bytes, a jump over the parameter block as floppy firmware wants it, the
// boot signature.
TEST(BootdiskImage, RomsmithBootdiskMakesAFloppyAFloppyFirmwareBoots) {
    const std::string dir = makeTempDir();
    std::string err;
    ASSERT_EQ(runCommand("cd '" + dir + "' && '" BOOTDISK_PROGRAM "' '" SAMPLES_DIR
                         "/corvanta-ka-v1.1.rom' --floppy -o fl.img 2>&1",
                         &err),
              0)
        << err;
    const std::vector<std::uint8_t> floppy = readBytes(dir + "/fl.img");
    ASSERT_EQ(floppy.size(), 1474560u);
    EXPECT_EQ(floppy[0], 0xEB) << "a short jump";
    EXPECT_EQ(floppy[1], BPB_END - 2) << "over the parameter block";
    EXPECT_EQ(floppy[2], 0x90);
    EXPECT_EQ(floppy[0x1fe], 0x55);
    EXPECT_EQ(floppy[0x1ff], 0xAA);
    EXPECT_EQ(word(floppy, 0x13), 2880u);
    DiskSettings settings;
    EXPECT_TRUE(readDiskSettings(floppy, settings));
}

}  // namespace
