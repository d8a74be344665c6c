// The disk builder, the extractor and romsmith-bootdisk's command line on
// the host: a disk's layout, a run's record made into the report's JSON, and
// the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bootdisk/disk_layout.h"
#include "bootdisk/tool/bootdisk_options.h"
#include "bootdisk/tool/disk_extract.h"
#include "bootdisk/tool/disk_image.h"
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
    record.pagesWritten = 4;
    record.pagesRetried = 2;
    record.failedCount = 2;
    record.failedOffsets[0] = 0x280;
    record.failedOffsets[1] = 0x1200;
    record.logSize = 6;
    return record;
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
                               "\"index\": 1", "\"valid\": false", "\"bios_after\": {\n    \"state\": \"valid\",\n    \"valid\": true,\n    \"version\": \"1.1\"",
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

}  // namespace
