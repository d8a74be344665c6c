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

// The disk as made and booted: a stick's image on IDE, a 1.44 MB floppy in
// QEMU's floppy drive, a stick's image built to take the CHS path as on a
// firmware without the extended disk services.
enum class Disk { Stick, Floppy, StickOverChs };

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
    Disk disk = Disk::Stick;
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
    // A part whose table times make the walk long: the line that says how
    // long it may take at most comes beside the card's, as in every host.
    {"SlowSectorPartIsAnnounced", BOOTDISK_MACHINES "/slow-sector-card.toml", {}, ONE_CARD, true,
     Image::OnePageChange, {}, 0, "romsmith: about 35 s at most: 1 sector of 64 KB to erase and program"},
    // The host options a disk takes: the card compared, the write rehearsed,
    // the part named; the card's registers put back after the first two.
    {"Verify", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, true, Image::OnePageChange, {"--verify"},
     1, "FINISHED"},
    {"DryRun", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, false, Image::Sample, {"--dry-run"}, 0,
     "romsmith: dry run: the flash part asked its product ID"},
    {"FlashPartNamed", QEMU_CARD_MACHINES "/sector-erase-card.toml", {}, ONE_CARD, true, Image::OnePageChange,
     {"--flash-part", "SST39SF010A"}, 0, "romsmith: writing the SST39SF010A EPROM"},
    // The usage text, which the program builds in a std::string.
    {"Help", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, false, Image::Sample, {"-h"}, 0,
     "Romsmith [options] <filename>"},
    {"WriteAfterTheQuestionIsAnsweredY", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, true,
     Image::Sample, {"-a"}, 0, "256 of 256 pages written", true},
    // The firmware's floppy services have no extended transfers: the loader
    // and the disk's writes go by CHS, track by track.
    {"WriteFromAFloppy", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, false, Image::Sample, {}, 0,
     "OOOOOOOO", false, Disk::Floppy},
    {"UpdateAllFromAFloppy", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, true, Image::Sample, {"-a"},
     0, "256 of 256 pages written", false, Disk::Floppy},
    {"WriteOverChs", QEMU_CARD_MACHINES "/card-and-companion.toml", {}, ONE_CARD, false, Image::Sample, {}, 0,
     "OOOOOOOO", false, Disk::StickOverChs},
};

constexpr const char* QUESTION_END =
    "romsmith: press Y to run it; any other key restarts the PC without writing anything\n";

// What the disk shows before it asks: the cards found and the command.
std::string questionFor(const BootCase& c) {
    std::string text = "romsmith: boot disk: the supported cards on this PC:\n";
    for (const auto& [machineDevice, guestDevice] : c.devices) {
        text += "romsmith:   card " + std::to_string(&guestDevice - &c.devices[0].second) + " at " + guestDevice +
                ".0 (Corvanta KA, 7a7a:0042)\n";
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
    request.floppy = c.disk == Disk::Floppy;
    request.forceChs = c.disk == Disk::StickOverChs;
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

// A disk that refuses writes (a read-only stick on virtio, a
// write-protected floppy): no backup can be kept, so nothing is stored into
// the EPROM, and the run says so, with the sector and what to try.
TEST(BootdiskSafety, ABackupThatCannotBeWrittenKeepsTheCardAsItWas) {
    const struct {
        bool floppy;
        const char* advice;
    } rows[] = {
        {false, ": the disk refuses writes: try another one; nothing was written to the card\n"},
        {true, ": close the floppy's write-protect tab or try another floppy; nothing was written to the card\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.floppy ? "floppy" : "stick");
        const std::string work = makeTempDir();
        BootdiskRequest request = sampleRewrite(work);
        request.readOnlyDisk = true;
        request.floppy = row.floppy;
        const BootdiskRun guest = runBootdiskGuest(request);
        if (!guest.skipReason.empty()) GTEST_SKIP() << guest.skipReason;
        expectNothingStoredWithoutBackup(guest, readBytes(request.startingEprom));
        EXPECT_NE(guest.serial.find(row.advice), std::string::npos) << guest.serial;
        EXPECT_NE(guest.serial.find("romsmith: the PCI functions could not be kept on the boot disk: disk status 0x"),
                  std::string::npos)
            << guest.serial;
    }
}

// The sectors of a disk the boot program occupies, from a disk made now.
std::uint32_t programSectors(const std::string& work) {
    std::string ignored;
    runCommand("cd '" + work + "' && '" BOOTDISK_PROGRAM "' '" SAMPLES_DIR "/corvanta-ka-v1.1.rom' -o sized.img "
               "2>/dev/null", &ignored);
    const std::vector<std::uint8_t> disk = readBytes(work + "/sized.img");
    return disk.size() < 512 ? 0 : disk[0x1b2] | (disk[0x1b3] << 8);
}

// No silent stop: a disk cut short, or whose sectors lie beyond the
// geometry the firmware gives for CHS, says on the screen where it stopped
// and what to try, from the loader on. A disk built for the CHS path on a
// drive whose geometry covers its first 126 sectors stops at sector 126,
// where the same disk read with the extended services runs (the other
// cases): the CHS path is the one taken.
TEST(BootdiskScreen, ADiskThatCannotBeReadSaysWhereOnTheScreen) {
    const struct {
        const char* what;
        std::size_t cutToSectors;
        const char* geometry;
        const char* says;
    } rows[] = {
        {"cut inside the program", 20, "", "romsmith boot disk: the disk cannot be read at sector 3"},
        {"beyond the CHS geometry", 0, "cyls=2,heads=1,secs=63",
         "romsmith boot disk: the disk cannot be read at sector 126"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string work = makeTempDir();
        BootdiskRequest request = sampleRewrite(work);
        request.screen = true;
        request.cutToSectors = row.cutToSectors;
        request.chsGeometry = row.geometry;
        request.forceChs = *row.geometry != 0;
        request.screenText = "press a key to restart";
        const BootdiskRun guest = runBootdiskGuest(request);
        if (!guest.skipReason.empty()) GTEST_SKIP() << guest.skipReason;
        ASSERT_EQ(guest.failure, "");
        const auto said = std::find_if(guest.screenRows.begin(), guest.screenRows.end(),
                                       [&](const std::string& line) { return line == row.says; });
        ASSERT_NE(said, guest.screenRows.end()) << ::testing::PrintToString(guest.screenRows);
        EXPECT_EQ(said + 1 != guest.screenRows.end() ? *(said + 1) : "",
                  "write the disk again or try another one; press a key to restart");
        EXPECT_TRUE(guest.eprom == readBytes(request.startingEprom)) << "the EPROM changed";
    }
}

// The program's own reads and writes fail with a line on the serial port
// (and the screen) and wait for a key: the settings sector cut off; the
// disk's writes beyond the CHS geometry of a disk built for that path (the
// program's transfers take it too), before any store into the EPROM.
TEST(BootdiskSafety, TheProgramsFailedTransfersSayWhereAndStopBeforeTheCard) {
    const std::string work = makeTempDir();
    const std::uint32_t program = programSectors(work);
    ASSERT_GT(program, 0u);
    // Cylinders of 63 sectors up to the image's end: the backup's sectors
    // begin within the last of them and run beyond it.
    const std::uint32_t imageEnd = 1 + program + 1 + 128;
    const std::uint32_t cylinders = (imageEnd + 62) / 63;
    const struct {
        const char* what;
        std::size_t cutToSectors;
        std::string geometry;
        std::string says;
    } rows[] = {
        {"the settings cut off", 1 + program, "",
         "romsmith: the boot disk's settings cannot be read: disk status 0x"},
        {"writes beyond the CHS geometry", 0, "cyls=" + std::to_string(cylinders) + ",heads=1,secs=63",
         "romsmith: no backup of the card's EPROM could be kept on the boot disk: disk status 0x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BootdiskRequest request = sampleRewrite(makeTempDir());
        request.cutToSectors = row.cutToSectors;
        request.chsGeometry = row.geometry;
        request.forceChs = !row.geometry.empty();
        // The settings name the exit port: a disk without them waits for a key.
        request.screen = true;
        request.screenText = "romsmith: remove the disk and press a key to restart";
        const BootdiskRun guest = runBootdiskGuest(request);
        if (!guest.skipReason.empty()) GTEST_SKIP() << guest.skipReason;
        ASSERT_EQ(guest.failure, "");
        const std::size_t at = guest.serial.find(row.says);
        ASSERT_NE(at, std::string::npos) << guest.serial;
        const std::string line = guest.serial.substr(at, guest.serial.find('\n', at) - at);
        const std::string sector = row.geometry.empty() ? std::to_string(1 + program)
                                                        : std::to_string(cylinders * 63);
        EXPECT_NE(line.find(" at sector " + sector + ": "), std::string::npos) << line;
        EXPECT_NE(line.find("try another one"), std::string::npos) << line;
        EXPECT_EQ(guest.serial.find("romsmith: writing the "), std::string::npos) << guest.serial;
        EXPECT_TRUE(guest.eprom == readBytes(request.startingEprom)) << "the EPROM changed";
        EXPECT_NE(guest.serial.find("romsmith: remove the disk and press a key to restart\n", at), std::string::npos);
    }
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

namespace {

// The commands of docs/bootdisk.md's "Trying a disk in QEMU first", one a
// line (a line ending in a backslash goes on).
std::vector<std::string> tryOutCommands() {
    const std::string text = readText(DOCS_DIR "/bootdisk.md");
    const std::size_t section = text.find("\n## Trying a disk in QEMU first\n");
    const std::size_t from = text.find("```sh\n", section);
    const std::size_t to = text.find("```\n", from + 6);
    std::vector<std::string> commands;
    if (section == std::string::npos || from == std::string::npos || to == std::string::npos) return commands;
    std::string command;
    std::size_t start = from + 6;
    while (start < to) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const bool goesOn = !line.empty() && line.back() == '\\';
        if (goesOn) line.pop_back();
        command += line;
        if (!goesOn) {
            commands.push_back(command);
            command.clear();
        }
    }
    return commands;
}

// The try-out of the docs as it stands, in a folder laid out like the
// source tree: both disks run to FINISHED after the question is answered
// over the serial port, QEMU ends at the key after it, and the card's EPROM
// holds the image.
TEST(BootdiskDocs, TheTryOutCommandsRunAsWritten) {
    std::string ignored;
    if (runCommand("command -v qemu-system-x86_64 >/dev/null", &ignored) != 0) GTEST_SKIP() << "no QEMU";
    const std::vector<std::string> commands = tryOutCommands();
    ASSERT_EQ(commands.size(), 4u) << "the docs' try-out block changed";
    const std::string work = makeTempDir();
    fs::create_directory_symlink(BUILD_DIR, work + "/build");
    fs::create_directory_symlink(SAMPLES_DIR, work + "/samples");
    fs::create_directory_symlink(SOURCE_DIR "/tests", work + "/tests");
    std::string script = "cd '" + work + "'";
    for (const std::string& command : commands) script += " && " + command;
    std::string output;
    ASSERT_EQ(runCommand("timeout 240 sh -c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\" </dev/null 2>&1", &output), 0)
        << output;
    std::size_t finished = 0;
    for (std::size_t at = output.find(LAST_LINE); at != std::string::npos; at = output.find(LAST_LINE, at + 1)) {
        ++finished;
    }
    EXPECT_EQ(finished, 2u) << output;
    EXPECT_NE(output.find("romsmith: press Y to run it"), std::string::npos) << output;
    EXPECT_NE(output.find("256 of 256 pages written and read back correctly"), std::string::npos) << output;
    const std::vector<std::uint8_t> sample = readBytes(SAMPLES_DIR "/corvanta-ka-v1.1.rom");
    for (const char* eprom : {"/try-after.bin", "/try-floppy-after.bin"}) {
        const std::vector<std::uint8_t> after = readBytes(work + eprom);
        ASSERT_EQ(after.size(), 65536u) << eprom;
        EXPECT_TRUE(std::equal(sample.begin() + 0x100, sample.end(), after.begin() + 0x100))
            << eprom << ": the image beyond its personal fields";
    }
    EXPECT_EQ(fs::file_size(work + "/try-floppy.img"), 1474560u);
}

}  // namespace
