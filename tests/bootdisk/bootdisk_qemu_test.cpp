// The boot disk on a firmware nobody here wrote: QEMU boots the disk on its
// SeaBIOS with the card (and its companion) served by romsmith-card and a
// second display device, the program runs on the firmware's PCI BIOS, and
// everything it did is held against romsmith-sim on the machine the guest
// saw, with the same image, options and starting EPROM: the console byte for
// byte, the exit status, the EPROM, the backup and the report the disk gives
// back, the card's configuration registers afterwards. One row per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bootdisk_compare.h"
#include "bootdisk_guest.h"
#include "bootdisk_oracle.h"
#include "guest_image.h"
#include "support/capture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* LAST_LINE = "romsmith: remove the disk and press a key to restart\n";

enum class Image { Sample, OnePageChange, ForAnotherCard };

using DeviceMap = std::vector<std::pair<std::string, std::string>>;
const DeviceMap ONE_CARD = {{"01:00", "00:05"}};
const DeviceMap TWO_CARDS = {{"01:00", "00:05"}, {"01:01", "00:06"}};

struct BootCase {
    const char* name;
    const char* machine;  // in tests/qemu-card/machines or tests/bootdisk/machines
    std::vector<std::string> functions;
    DeviceMap devices;
    bool startsWritten;   // the sample written first (by romsmith-sim), else the machine's own EPROM
    Image image;
    std::vector<std::string> options;
    int status;           // the exit status both must give
    const char* programSays;
    bool attended = false;  // the disk asks first, and Y is pressed
};

const BootCase kCases[] = {
    {"Write", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, false, Image::Sample, {}, 0, "OOOOOOOO"},
    {"NothingToWrite", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, true, Image::Sample, {}, 0,
     "no page differed"},
    {"UpdateAll", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, true, Image::Sample, {"-a"}, 0,
     "256 of 256 pages written"},
    {"ImageForAnotherCardIsRefused", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, true,
     Image::ForAnotherCard, {}, 1, "FINISHED"},
    // Two bad pages (a read-back fault, a stuck bit), each written twice more.
    {"FailingFlashPart", QEMU_CARD_MACHINES "/failing-flash.toml", {}, ONE_CARD, false, Image::Sample, {}, 1,
     "Sector not read back correctly"},
    {"SecondOfTwoCards", BOOTDISK_MACHINES "/two-cards.toml", {"01:00.0", "01:00.1", "01:01.0", "01:01.1"},
     TWO_CARDS, false, Image::Sample, {"-d1"}, 0, "card 1 at 00:06.0"},
    // A sector-erase part: the changed page's 4 KB sector erased and
    // programmed byte by byte.
    {"SectorEraseFlashPart", QEMU_CARD_MACHINES "/sector-erase-card.toml", {}, ONE_CARD, true, Image::OnePageChange,
     {}, 0, "romsmith: writing the SST39SF010A EPROM"},
    // The usage text, which the program builds in a std::string.
    {"Help", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, false, Image::Sample, {"-h"}, 0,
     "Romsmith [options] <filename>"},
    {"WriteAfterTheQuestionIsAnsweredY", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, true,
     Image::Sample, {"-a"}, 0, "256 of 256 pages written", true},
};

constexpr const char* QUESTION_END =
    "romsmith: press Y to run it; any other key restarts the PC without writing anything\n";

// What the disk shows before it asks: the cards found and the command.
std::string questionFor(const BootCase& c) {
    std::string text = "romsmith: boot disk: the supported cards on this PC:\n";
    for (const auto& [machineDevice, guestDevice] : c.devices) {
        text += "romsmith:   card " + std::to_string(&guestDevice - &c.devices[0].second) + " at " + guestDevice +
                ".0 (Corvanta KA, PCI 7A7A:0042)\n";
    }
    text += "romsmith: the command: romsmith";
    for (const std::string& option : c.options) text += " " + option;
    return text + " image.bin\n" + QUESTION_END;
}

void PrintTo(const BootCase& c, std::ostream* out) {
    *out << c.name;
}

std::string imagePath(Image image, const std::string& work) {
    const std::string sample = std::string(SAMPLES_DIR) + "/corvanta-ka-v1.1.rom";
    if (image == Image::Sample) return sample;
    if (image == Image::OnePageChange) {
        std::vector<std::uint8_t> bytes = readBytes(sample);
        bytes.at(100 * 128 + 16) += 1;  // one up and one down: the sum, and so the checksum, stays
        bytes.at(100 * 128 + 17) -= 1;
        const std::string changed = work + "/one-page-change.rom";
        std::ofstream(changed, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return changed;
    }
    const std::string path = work + "/other-card.rom";
    std::string ignored;
    runCommand("'" MKIMAGE_PROGRAM "' --device 0x0043 --version 2.0 -o '" + path + "'", &ignored);
    return path;
}

// The EPROM that romsmith-sim leaves after writing the sample onto the machine's part.
std::string writtenEprom(const std::string& machine, const std::string& work) {
    return epromWrittenBySim(SIM_PROGRAM, std::string(SAMPLES_DIR) + "/corvanta-ka-v1.1.rom", machine,
                             work + "/start");
}

// `-a` with the sample image on the card and companion, whose EPROM holds a
// BIOS written before: what the safety and screen cases boot.
BootdiskRequest sampleRewrite(const std::string& work) {
    BootdiskRequest request;
    request.machine = QEMU_CARD_MACHINES "/card-and-companion.toml";
    request.startingEprom = writtenEprom(request.machine, work);
    request.image = imagePath(Image::Sample, work);
    request.options = {"-a"};
    return request;
}

class Bootdisk : public ::testing::TestWithParam<BootCase> {};

TEST_P(Bootdisk, TheDisksRunMatchesTheOracle) {
    const BootCase& c = GetParam();
    const std::string work = makeTempDir();
    BootdiskRequest request;
    request.machine = c.machine;
    request.functions = c.functions;
    request.startingEprom = c.startsWritten ? writtenEprom(c.machine, work) : "";
    request.image = imagePath(c.image, work);
    request.options = c.options;
    request.attended = c.attended;
    request.answer = "y";
    const BootdiskRun guest = runBootdiskGuest(request);
    if (!guest.skipReason.empty()) GTEST_SKIP() << guest.skipReason;
    ASSERT_EQ(guest.failure, "");
    ASSERT_EQ(guest.extractStatus, 0) << guest.extractErr;
    std::string serial = guest.serial;
    if (c.attended) {
        EXPECT_EQ(serial.substr(0, serial.find(QUESTION_END) + std::strlen(QUESTION_END)), questionFor(c));
        serial.erase(0, serial.find(QUESTION_END) + std::strlen(QUESTION_END));
    }
    const BootdiskOracle oracle =
        runBootdiskOracle(oracleMachineText(c.machine, c.devices, guest.extracted + "/pci-config.lspci"),
                          request.startingEprom, request.image, c.options, guest.work);
    ASSERT_EQ(oracle.failure, "");

    // The console and the exit status.
    EXPECT_EQ(oracle.status, c.status) << oracle.console;
    EXPECT_EQ(guest.programStatus, oracle.status) << guest.serverErr;
    EXPECT_EQ(withBackupPlacesMasked(serial), withBackupPlacesMasked(oracle.console) + LAST_LINE);
    EXPECT_NE(serial.find(c.programSays), std::string::npos) << serial;
    EXPECT_EQ(readText(guest.extracted + "/console.log") + LAST_LINE, guest.serial) << "the log on the disk";

    // The EPROM, the backup kept before the first store, the report.
    ASSERT_EQ(guest.eprom.size(), 65536u);
    EXPECT_TRUE(guest.eprom == oracle.eprom) << "the EPROMs differ";
    const std::string backup = guest.extracted + "/backup.bin";
    EXPECT_EQ(fs::exists(backup), !oracle.backupPath.empty());
    if (!oracle.backupPath.empty()) {
        EXPECT_TRUE(readBytes(backup) == readBytes(oracle.backupPath)) << "the backups differ";
        if (!request.startingEprom.empty()) {
            EXPECT_TRUE(readBytes(backup) == readBytes(request.startingEprom));
        }
    }
    EXPECT_EQ(runMembers(readText(guest.extracted + "/report.json")), runMembers(oracle.reportJson));

    // Every page load whole, in the part's (widened) byte-load window.
    const std::string card = c.devices.back().first + ".0";
    EXPECT_EQ(deviceNumber(guest.cardReportJson, card, "page_loads_cut_short"), "0") << guest.cardReportJson;

    // The served functions' configuration registers afterwards.
    for (const auto& [machineDevice, guestDevice] : c.devices) {
        for (const char* function : {".0", ".1"}) {
            const std::string after = deviceField(guest.cardReportJson, machineDevice + function, "config_after");
            EXPECT_NE(after, "") << machineDevice << function;
            EXPECT_EQ(after, deviceField(oracle.reportJson, guestDevice + function, "config_after"))
                << guestDevice << function;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Bootdisk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BootCase>& info) { return info.param.name; });

// A write that fails on a part whose BIOS was sound: the disk says that its
// backup holds the board's values, and booted again on what the failed
// write left, it takes them from there, as romsmith-sim does from its
// backup folder in the same two runs.
TEST(BootdiskTwoBoots, AfterAFailedWriteTheNextBootTakesTheBoardsValuesFromTheDisk) {
    const std::string work = makeTempDir();
    const std::string machine = BOOTDISK_MACHINES "/bad-page.toml";
    BootdiskRequest first;
    first.machine = machine;
    first.startingEprom = writtenEprom(QEMU_CARD_MACHINES "/card-and-companion.toml", work);
    first.image = imagePath(Image::Sample, work);
    first.options = {"-a"};
    const BootdiskRun boot1 = runBootdiskGuest(first);
    if (!boot1.skipReason.empty()) GTEST_SKIP() << boot1.skipReason;
    ASSERT_EQ(boot1.failure, "");
    const std::string machineText = oracleMachineText(machine, ONE_CARD, boot1.extracted + "/pci-config.lspci");
    const std::string backups = work + "/oracle-backups";
    const BootdiskOracle oracle1 = runBootdiskOracle(machineText, first.startingEprom, first.image, first.options,
                                                     work, "oracle1", backups);
    ASSERT_EQ(oracle1.failure, "");
    EXPECT_EQ(withBackupPlacesMasked(boot1.serial), withBackupPlacesMasked(oracle1.console) + LAST_LINE);
    EXPECT_NE(boot1.serial.find(" holds the board's subsystem IDs and memory clock"), std::string::npos)
        << boot1.serial;
    EXPECT_EQ(boot1.programStatus, 1);
    ASSERT_TRUE(boot1.eprom == oracle1.eprom);

    const std::string eprom1 = work + "/eprom1.bin";
    fs::copy_file(boot1.work + "/eprom.bin", eprom1);
    BootdiskRequest second = first;
    second.startingEprom = eprom1;
    second.existingDisk = boot1.work + "/disk.img";
    const BootdiskRun boot2 = runBootdiskGuest(second);
    ASSERT_EQ(boot2.failure, "");
    const BootdiskOracle oracle2 =
        runBootdiskOracle(machineText, eprom1, first.image, first.options, work, "oracle2", backups);
    ASSERT_EQ(oracle2.failure, "");
    EXPECT_EQ(withBackupPlacesMasked(boot2.serial), withBackupPlacesMasked(oracle2.console) + LAST_LINE);
    EXPECT_NE(boot2.serial.find("are taken from its backup on the boot disk"), std::string::npos) << boot2.serial;
    EXPECT_TRUE(boot2.eprom == oracle2.eprom) << "the board's values were not the same";
    EXPECT_EQ(boot2.programStatus, oracle2.status);
    EXPECT_TRUE(readBytes(boot2.extracted + "/sound-backup.bin") == readBytes(first.startingEprom))
        << "the disk's sound backup is the BIOS before the first write";
}

// Any key but Y: the machine restarts (QEMU ends) before the program runs,
// and neither the card nor the disk is written.
TEST(BootdiskSafety, AnyOtherKeyThanYRestartsWithoutWriting) {
    const std::string work = makeTempDir();
    BootdiskRequest request = sampleRewrite(work);
    request.attended = true;
    request.answer = "n";
    const BootdiskRun guest = runBootdiskGuest(request);
    if (!guest.skipReason.empty()) GTEST_SKIP() << guest.skipReason;
    ASSERT_EQ(guest.failure, "");
    const BootCase asked{"", "", {}, ONE_CARD, true, Image::Sample, {"-a"}, 0, "", true};
    EXPECT_EQ(guest.serial, questionFor(asked) + "romsmith: nothing was written; restarting\n");
    EXPECT_TRUE(guest.eprom == readBytes(request.startingEprom)) << "the EPROM changed";
    EXPECT_EQ(guest.programStatus, -1) << "the program ran: " << guest.serverErr;
    EXPECT_NE(guest.extractStatus, 0) << "the disk holds a run";
    EXPECT_NE(guest.extractErr.find("holds no run"), std::string::npos) << guest.extractErr;
}

// A disk that refuses writes: no backup can be kept, so nothing is stored
// into the EPROM, and the run says so.
TEST(BootdiskSafety, ABackupThatCannotBeWrittenKeepsTheCardAsItWas) {
    const std::string work = makeTempDir();
    BootdiskRequest request = sampleRewrite(work);
    request.readOnlyDisk = true;
    const BootdiskRun guest = runBootdiskGuest(request);
    if (!guest.skipReason.empty()) GTEST_SKIP() << guest.skipReason;
    expectNothingStoredWithoutBackup(guest, readBytes(request.startingEprom));
}

// The rows the BIOS teletype makes of `text` on an 80-column screen: a
// line as long as the row wraps, a newline starts the next row.
std::vector<std::string> teletypeRows(const std::string& text) {
    std::vector<std::string> rows{""};
    for (char c : text) {
        if (c == '\n') {
            rows.emplace_back();
            continue;
        }
        rows.back() += c;
        if (rows.back().size() == 80) rows.emplace_back();
    }
    for (std::string& row : rows) row = row.substr(0, row.find_last_not_of(' ') + 1);
    return rows;
}

TEST(BootdiskScreen, TheTextScreenReadsAsTheSerialOutput) {
    const std::string work = makeTempDir();
    BootdiskRequest request = sampleRewrite(work);
    request.screen = true;
    const BootdiskRun guest = runBootdiskGuest(request);
    if (!guest.skipReason.empty()) GTEST_SKIP() << guest.skipReason;
    ASSERT_EQ(guest.failure, "");
    ASSERT_EQ(guest.screenRows.size(), 25u);
    EXPECT_EQ(guest.screendump.rfind("P6\n720 400\n", 0), 0u) << "no 80x25 text screen in the screendump";

    // The screen holds the last rows of what the serial port got (the
    // firmware's own lines above them), the cursor's row empty below them.
    std::vector<std::string> expected = teletypeRows(guest.serial);
    std::vector<std::string> screen = guest.screenRows;
    while (!screen.empty() && screen.back().empty()) screen.pop_back();
    while (!expected.empty() && expected.back().empty()) expected.pop_back();
    ASSERT_FALSE(screen.empty());
    const std::size_t shown = std::min(screen.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(screen.end() - static_cast<std::ptrdiff_t>(shown), screen.end()),
              std::vector<std::string>(expected.end() - static_cast<std::ptrdiff_t>(shown), expected.end()));
    EXPECT_GE(shown, 14u) << "the screen shows too little of the run";
    EXPECT_NE(guest.serial.find("256 of 256 pages written"), std::string::npos) << guest.serial;
}

}  // namespace
