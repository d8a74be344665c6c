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
#include "bootdisk/tool/bootdisk_options.h"
#include "bootdisk/tool/disk_command.h"
#include "bootdisk/tool/disk_extract.h"
#include "bootdisk/tool/disk_image.h"
#include "app/run_notices.h"
#include "guest_image.h"
#include "support/capture.h"
#include "support/file_contents.h"

namespace {

using namespace bootdisk;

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
    EXPECT_EQ(disk[BOOT_SECTORS_LEFT_OFFSET], 4);  // 3 sectors and 10 bytes
    EXPECT_EQ(disk[BOOT_PROGRAM_SECTORS_OFFSET], 4);
    EXPECT_EQ(disk[SECTOR_SIZE], 0xCC);
    EXPECT_EQ(disk[5 * SECTOR_SIZE - 1], 0) << "the program's last sector is padded";
    DiskSettings settings;
    ASSERT_TRUE(readDiskSettings(disk, settings));
    EXPECT_EQ(settings.imageLba, 6u);
    EXPECT_EQ(settings.imageSize, 32768u);
    EXPECT_EQ(disk[settings.imageLba * SECTOR_SIZE], 0x55);
    EXPECT_EQ(settings.flags, FLAG_UNATTENDED);
    ASSERT_EQ(settings.argumentCount, 3u);
    EXPECT_EQ(std::string(settings.arguments, 8), std::string("-a\0-d1\0", 7) + 'i');
    EXPECT_STREQ(settings.arguments + 7, "image.bin") << "the file name comes last";
    EXPECT_EQ(disk.size() % SECTOR_SIZE, 0u);
    EXPECT_GE(disk.size(), static_cast<std::size_t>(settings.soundBackupLba + 1 + BACKUP_SECTORS) * SECTOR_SIZE);
}

TEST(BootdiskImage, RefusesWhatDoesNotFit) {
    struct Row {
        const char* what;
        void (*spoil)(DiskContents&);
    };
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
        DiskContents contents = someContents();
        row.spoil(contents);
        std::vector<std::uint8_t> disk;
        std::string error;
        EXPECT_FALSE(buildDiskImage(contents, disk, error)) << row.what;
        EXPECT_NE(error, "") << row.what;
    }
}

std::vector<std::uint8_t> diskWithRecord(const RunRecordSectors& record, const char* log) {
    std::vector<std::uint8_t> disk;
    std::string error;
    buildDiskImage(someContents(), disk, error);
    DiskSettings settings;
    readDiskSettings(disk, settings);
    std::memcpy(disk.data() + settings.recordLba * SECTOR_SIZE, &record, sizeof record);
    std::memcpy(disk.data() + settings.logLba * SECTOR_SIZE, log, std::strlen(log));
    disk[settings.backupLba * SECTOR_SIZE] = 0x55;  // a ROM as read: 55 AA, not a valid BIOS
    disk[settings.backupLba * SECTOR_SIZE + 1] = 0xAA;
    return disk;
}

RunRecordSectors endedRecord() {
    RunRecordSectors record{};
    std::memcpy(record.magic, RECORD_MAGIC, sizeof record.magic);
    record.state = RUN_ENDED;
    record.exitStatus = 1;
    record.programOutcome = static_cast<std::uint32_t>(RunOutcome::Failed);
    record.cardOpened = 1;
    record.cardIndex = 1;
    record.cardAddress = 0x0030;  // 00:06.0
    record.cardVendorId = 0x7A7A;
    record.cardDeviceId = 0x0042;
    record.romRead = 1;
    record.backupKept = 1;
    record.storeReached = 1;
    record.imageReady = 1;
    record.imageVersionMajor = 1;
    record.imageVersionMinor = 1;
    record.imageValid = 1;
    record.imageSubsystemVendor = 0x7A7A;
    record.imageSubsystemBoard = 0x0100;
    record.imageMemoryClock = 83;
    // The EPROM read back after the failed walk: no valid BIOS.
    record.afterRead = 1;
    record.afterValid = 0;
    record.sectorsErased = 3;
    record.pagesWritten = 4;
    record.pagesRetried = 2;
    record.failedCount = 2;
    record.failedOffsets[0] = 0x280;
    record.failedOffsets[1] = 0x1200;
    record.logSize = 6;
    return record;
}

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
    EXPECT_TRUE(std::equal(stick.begin() + SECTOR_SIZE, stick.end(), floppy.begin() + SECTOR_SIZE))
        << "the layout differs";
    EXPECT_EQ(std::string(floppy.begin() + 3, floppy.begin() + 11), "ROMSMITH");
    EXPECT_EQ(word(floppy, 0x0b), 512u);
    EXPECT_EQ(floppy[0x0d], 1u);
    const std::uint32_t reserved = word(floppy, 0x0e);
    EXPECT_EQ(reserved, stick.size() / SECTOR_SIZE) << "the disk's own sectors are reserved";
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
    RunRecordSectors record = endedRecord();
    DiskSettings settings;
    ASSERT_TRUE(readDiskSettings(floppy, settings));
    std::memcpy(floppy.data() + settings.recordLba * SECTOR_SIZE, &record, sizeof record);
    std::memcpy(floppy.data() + settings.logLba * SECTOR_SIZE, "FINISHED\n", 9);
    ExtractedRun run;
    ASSERT_TRUE(readRun(floppy, run, error)) << error;
    EXPECT_EQ(run.log, "FINISH");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(BootdiskExtract, MakesTheRunsRecordIntoTheReportsFields) {
    ExtractedRun run;
    std::string error;
    ASSERT_TRUE(readRun(diskWithRecord(endedRecord(), "FINISHED\n"), run, error)) << error;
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

TEST(BootdiskExtract, TellsARunThatNeverStoredOrNeverRanFromAWrite) {
    RunRecordSectors refused = endedRecord();
    refused.backupKept = refused.storeReached = 0;
    refused.pagesWritten = refused.pagesRetried = refused.failedCount = 0;
    ExtractedRun run;
    std::string error;
    ASSERT_TRUE(readRun(diskWithRecord(refused, ""), run, error));
    EXPECT_FALSE(run.backupKept);
    EXPECT_TRUE(run.backup.empty());
    EXPECT_FALSE(run.record.biosAfter) << "no store: no BIOS after";
    EXPECT_EQ(hostopts::reportOutcome(run.record), "refused");

    RunRecordSectors never{};
    EXPECT_FALSE(readRun(diskWithRecord(never, ""), run, error)) << "a disk never booted";
    EXPECT_NE(error.find("no run"), std::string::npos);
    EXPECT_FALSE(readRun(std::vector<std::uint8_t>(4096, 0), run, error));
    EXPECT_EQ(error, "not a romsmith boot disk");
}

// A disk whose settings sector was changed: the sector numbers and sizes
// a crafted disk may hold, each checked against the disk's own size.
TEST(BootdiskExtract, RefusesSettingsThatReachOutsideTheDisk) {
    struct Row {
        const char* what;
        void (*spoil)(DiskSettings&);
    };
    const Row rows[] = {
        {"a sound backup whose end wraps past 2^32", [](DiskSettings& s) { s.soundBackupLba = 0xFFFFFFF0u; }},
        {"a sound backup behind the disk's end", [](DiskSettings& s) { s.soundBackupLba += 1; }},
        {"a record far behind the end", [](DiskSettings& s) { s.recordLba = 0x7FFFFFFFu; }},
        {"a log over the record", [](DiskSettings& s) { s.logLba = s.recordLba + 1; }},
        {"a snapshot over the log", [](DiskSettings& s) { s.pciSnapshotLba = s.logLba + LOG_SECTORS - 1; }},
        {"a backup over the image", [](DiskSettings& s) { s.backupLba = s.imageLba + 1; }},
        {"an image over the settings", [](DiskSettings& s) { s.imageLba -= 1; }},
        {"an image larger than the room", [](DiskSettings& s) { s.imageSize = 0xFFFFFFFFu; }},
        {"more arguments than the room", [](DiskSettings& s) { s.argumentCount = MAX_ARGUMENTS + 1; }},
    };
    const std::vector<std::uint8_t> sound = diskWithRecord(endedRecord(), "FINISHED\n");
    DiskSettings settings;
    ASSERT_TRUE(readDiskSettings(sound, settings));
    const std::size_t at = (1 + sound[BOOT_PROGRAM_SECTORS_OFFSET]) * SECTOR_SIZE;
    for (const Row& row : rows) {
        std::vector<std::uint8_t> disk = sound;
        DiskSettings changed = settings;
        row.spoil(changed);
        std::memcpy(disk.data() + at, &changed, sizeof changed);
        ExtractedRun run;
        std::string error;
        EXPECT_FALSE(readRun(disk, run, error)) << row.what;
        EXPECT_EQ(error, "not a romsmith boot disk") << row.what;
    }
    // The disk cut short anywhere before its last sector, and a boot sector
    // whose program count points past the end.
    for (const std::size_t sectors : {std::size_t{1}, std::size_t{5}, std::size_t{6}, sound.size() / SECTOR_SIZE - 1}) {
        const std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + sectors * SECTOR_SIZE);
        EXPECT_FALSE(readDiskSettings(cut, settings)) << sectors << " sectors";
    }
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
    writeFile(dir + "/disk.img", diskWithRecord(endedRecord(), "FINISHED\n"));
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
    RunRecordSectors cut = endedRecord();
    cut.state = RUN_BACKUP_KEPT;
    const std::string dir = makeTempDir();
    writeFile(dir + "/disk.img", diskWithRecord(cut, ""));
    const CapturedOutput output = captureOutput([&] { EXPECT_EQ(extractRun(dir + "/disk.img", dir + "/out"), 1); });
    EXPECT_NE(output.err.find("did not end"), std::string::npos) << output.err;
    EXPECT_EQ(readText(dir + "/out/backup.bin").size(), EPROM_SIZE);
    EXPECT_EQ(readText(dir + "/out/report.json"), "") << "no report of a run that did not end";
}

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
        explainUnloadedImage("image.bin", 0, 0);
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
