// Backups and the board's identity through romsmith-sim: the backup is the
// EPROM as it was before the first store, a folder that cannot take it stops
// the run before any store, and after a power cut the next run keeps the
// board's subsystem IDs and memory clock from the backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "expected_run.h"
#include "eprom/part_identification.h"
#include "run_fixture.h"
#include "support/capture.h"
#include "support/python_json.h"

namespace {

namespace fs = std::filesystem;

// "01-00.0_7a7a-0042_yyyymmddThhmmssZ.rom", the time of the run in UTC.
bool isBackupName(const std::string& name) {
    // The caller must keep the length test first. It guarantees that the substr calls here and
    // below start inside the name, since size() - 4 would wrap round for a name under four
    // characters and substr would throw. The 20 characters after the prefix are the 16 of the time
    // stamp and the 4 of ".rom".
    const std::string prefix = "01-00.0_7a7a-0042_";
    if (name.size() != prefix.size() + 20 || name.rfind(prefix, 0) != 0 || name.substr(name.size() - 4) != ".rom") {
        return false;
    }
    const std::string stamp = name.substr(prefix.size(), 16);
    // Index 8 must be T and index 15 Z; the other fourteen must be digits. So 20240131T235959Z
    // passes, while a stamp with a dash at index 4 fails. Only the shape is checked: a month of 99
    // would pass.
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const char c = stamp[i];
        if (i == 8 ? c != 'T' : i == 15 ? c != 'Z' : (c < '0' || c > '9')) return false;
    }
    return true;
}

// Gives each entry of the folder, not only those named like backups, so a stray file left there
// also upsets the counts the tests make. A missing folder counts as empty, because
// directory_iterator would throw on it. Directory order is unspecified, hence the sort.
std::vector<fs::path> backupsIn(const std::string& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The card at 01:00.0 with a board of its own: subsystem 7a7a:0100, 83 MHz.
std::string boardMachine(const std::string& flash) {
    // The flash text goes last, so it has to open its own [device.flash] table; bare keys would
    // land in [device.eprom_image]. The board's 0x0100 and 83 MHz differ from what the sample
    // image carries (110 MHz for the clock), which lets a test tell from the written EPROM where
    // the values came from.
    return "[bios]\nlast_bus = 1\n\n[[device]]\nslot = \"01:00.0\"\nvendor = 0x7A7A\ndevice_id = 0x0042\n"
           "command = 0x0003\nbars = [0xF4000000, 0xE0000008, 0xE1000008, 0xF4020000, 0xF4040000]\n"
           "rom = 0xF4080000\n\n[device.eprom_image]\nversion_major = 1\nversion_minor = 0\n"
           "subsystem_board = 0x0100\nmemory_clock = 83\n" + flash;
}

struct Outcome {
    SimRun run;
    std::vector<std::uint8_t> epromAfter;
    std::string report;
};

// Options for the simulator come before the "--" that is added here, and the program's arguments
// after it, so callers must not pass a "--" of their own. Each call saves into a fresh folder, so
// a later run never overwrites the EPROM or report of an earlier one.
Outcome simRun(std::vector<std::string> options, const std::vector<std::string>& program) {
    const std::string dir = makeTempDir();
    options.insert(options.end(), {"--save-eprom", dir + "/after.bin", "--report", dir + "/report.json", "--"});
    options.insert(options.end(), program.begin(), program.end());
    Outcome r;
    r.run = runRomsmithSim(options);
    r.epromAfter = readBytes(dir + "/after.bin");
    r.report = readText(dir + "/report.json");
    return r;
}

std::string machineFile(const std::string& text) {
    const std::string path = makeTempDir() + "/machine.toml";
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before a run opens the path.
    std::ofstream(path) << text;
    return path;
}

TEST(Backups, TheBackupIsTheEpromAsItWasBeforeTheWrite) {
    // The subfolder does not exist yet: the run has to create it, and the permission check at the
    // end looks at what it created.
    const std::string folder = makeTempDir() + "/backups";
    const std::vector<std::uint8_t> before = defaultEprom();
    Outcome r = simRun({"--backup-dir", folder}, {samplePath("corvanta-ka-v1.1.rom")});
    auto files = backupsIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(isBackupName(files[0].filename().string())) << files[0];
    EXPECT_TRUE(readBytes(files[0].string()) == before) << "the backup holds the EPROM before the write";
    EXPECT_NE(r.epromAfter, before) << "and the run wrote the card";
    const std::string line = "romsmith: backup of the card's EPROM written to " + files[0].string() + "\n";
    // The three pieces are searched for as one string, so nothing may be printed between the
    // backup line, the card's line and the first mark.
    EXPECT_NE(r.run.err.find(line + kFirstStoreLine + "O"), std::string::npos)
        << "named before the card's line and the first mark:\n" << r.run.err;
    EXPECT_NE(r.report.find("\"outcome\": \"written\""), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("\"backup\": \"" + files[0].string() + "\""), std::string::npos);
    // Exactly read, write and search for the owner (0700): any bit for group or others fails the
    // test.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);
}

TEST(Backups, TheBackupsLineStandsBeforeTheRowOfMarksWhichRunsWhole) {
    // The card holds the image already but for page 0x1200, two bytes of
    // which trade one unit, so its BIOS stays valid and nothing else differs.
    const std::string eprom = makeTempDir() + "/eprom.bin";
    std::vector<std::uint8_t> bytes = simRun({}, {samplePath("corvanta-ka-v1.1.rom")}).epromAfter;
    ASSERT_EQ(bytes.size(), 65536u);
    ++bytes[0x1200];
    --bytes[0x1201];
    writeBytes(eprom, bytes);
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "-a" : "the changed page only");
        const std::string folder = makeTempDir() + "/backups";
        std::vector<std::string> program = {samplePath("corvanta-ka-v1.1.rom")};
        if (all) program.insert(program.begin(), "-a");
        Outcome r = simRun({"--eprom", eprom, "--backup-dir", folder}, program);
        EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
        const auto files = backupsIn(folder);
        ASSERT_EQ(files.size(), 1u);
        // Every line is marks alone or a message alone, and the marks are
        // one row, whole: one mark a page, each in its place.
        std::istringstream lines(r.run.err);
        std::string marks;
        std::size_t backupLine = std::string::npos, firstMarks = std::string::npos, index = 0, rows = 0;
        for (std::string line; std::getline(lines, line); ++index) {
            const std::size_t notMark = line.find_first_not_of(".OX");
            if (notMark == std::string::npos) {
                if (firstMarks == std::string::npos) firstMarks = index;
                marks += line;
                ++rows;
            } else {
                EXPECT_EQ(notMark, 0u) << "marks and a message on one line: " << line;
            }
            if (line == "romsmith: backup of the card's EPROM written to " + files[0].string()) backupLine = index;
        }
        EXPECT_LT(backupLine, firstMarks) << "the backup's line before the row:\n" << r.run.err;
        const std::string backupSays = "romsmith: backup of the card's EPROM written to ";
        EXPECT_EQ(r.run.err.find(backupSays), r.run.err.rfind(backupSays)) << "the backup named once:\n" << r.run.err;
        EXPECT_EQ(rows, 1u) << "the row of marks broken by a line:\n" << r.run.err;
        EXPECT_EQ(marks.size(), 256u) << "one mark a page, none lost";
        if (all) {
            EXPECT_EQ(marks.find_first_not_of('O'), std::string::npos) << marks;
        } else {
            EXPECT_EQ(marks.find('O'), 0x1200u / 0x80) << marks;
            EXPECT_EQ(std::count(marks.begin(), marks.end(), 'O'), 1) << marks;
        }
    }
}

TEST(Backups, ARunThatStoresNothingKeepsNone) {
    const std::string folder = makeTempDir();
    const std::string eprom = makeTempDir() + "/eprom.bin";
    // A first run writes the image and its resulting EPROM becomes the starting point of the
    // second. With the same image again there is nothing left to store, so no backup is due even
    // though a folder is given.
    writeBytes(eprom, simRun({}, {samplePath("corvanta-ka-v1.1.rom")}).epromAfter);
    Outcome r = simRun({"--eprom", eprom, "--backup-dir", folder}, {samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_TRUE(backupsIn(folder).empty());
    EXPECT_NE(r.report.find("\"outcome\": \"unchanged\""), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("\"backup\": null"), std::string::npos);
}

// A --backup-dir that cannot keep the backup is refused with the other paths,
// before the machine is made or a card is touched (status 2); a missing
// folder is made at the backup, but only in a folder that is there.
TEST(Backups, AFolderThatCannotTakeTheBackupIsRefusedBeforeAnything) {
    const std::string dir = makeTempDir();
    std::ofstream(dir + "/file") << "x";
    fs::create_directory(dir + "/open");
    fs::permissions(dir + "/open", fs::perms::all);  // mode 0777
    fs::create_directories(dir + "/shared/backups");
    fs::permissions(dir + "/shared/backups", fs::perms::owner_all);
    fs::permissions(dir + "/shared", fs::perms::all);  // anyone may rename what it holds
    fs::create_directory(dir + "/sticky");
    fs::permissions(dir + "/sticky", fs::perms::all | fs::perms::sticky_bit);  // as /tmp
    const struct {
        std::string folder;
        std::string reason;
    } cases[] = {
        {dir + "/file", "it is not a directory"},
        {dir + "/file/backups", dir + "/file is not a directory"},
        {dir + "/mnt/usbstik/backups", dir + "/mnt/usbstik is not there (make it first, or name a folder that is)"},
        {dir + "/open", "other users may write to it; give it to the user running romsmith with mode 0700"},
        {dir + "/shared/backups", "other users may write to " + dir + "/shared, which holds it, and could put another "
                                  "folder in its place; let only its owner write there (or set its sticky bit)"},
        {dir + "/shared/new", "other users may write to " + dir + "/shared, which holds it, and could put another "
                              "folder in its place; let only its owner write there (or set its sticky bit)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Outcome r = simRun({"--backup-dir", c.folder}, {samplePath("corvanta-ka-v1.1.rom")});
        EXPECT_EQ(r.run.exitStatus, 2);
        EXPECT_EQ(r.run.out, "") << "the program did not run";
        EXPECT_EQ(r.run.err, "romsmith-sim: cannot keep backups in " + c.folder + ": " + c.reason + "\n");
        EXPECT_TRUE(r.epromAfter.empty()) << "no machine was made";
        EXPECT_NE(r.report.find("\"outcome\": \"usage\""), std::string::npos) << r.report;
    }
    EXPECT_FALSE(fs::exists(dir + "/mnt")) << "no missing parent is made";
    for (const std::string& folder : {dir + "/sticky/backups", dir + "/new"}) {
        SCOPED_TRACE(folder);
        Outcome r = simRun({"--backup-dir", folder}, {samplePath("corvanta-ka-v1.1.rom")});
        EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
        EXPECT_EQ(backupsIn(folder).size(), 1u);
    }
}

// A folder whose name is no UTF-8 (a byte 0xFF, as an old file system may
// hold) is named in the report so that the name still leads to the backup.
TEST(Backups, TheReportNamesABackupInAFolderWhoseNameIsNoUtf8) {
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    const std::string folder = makeTempDir() + "/backups-\xff\xfe";
    Outcome r = simRun({"--backup-dir", folder}, {samplePath("corvanta-ka-v1.1.rom")});
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.err;
    ASSERT_EQ(backupsIn(folder).size(), 1u);
    EXPECT_NE(r.report.find("/backups-\\udcff\\udcfe/01-00.0_7a7a-0042_"), std::string::npos) << r.report;
    EXPECT_EQ(pythonOnJson(r.report, "import os\np = os.fsencode(d['backup'])\n"
                                     "print(os.path.isfile(p), len(open(p, 'rb').read()))"),
              "True 65536\n");
}

// A folder that passed the checks but cannot take the backup when it is
// written (here past `ulimit -f`) still stops the run before any store.
TEST(Backups, ABackupThatCannotBeWrittenStopsTheRunBeforeAnyStore) {
    const std::string dir = makeTempDir();
    const std::string folder = dir + "/backups";
    const SimRun r = runBinaryIn({.fileSizeLimit = 16384}, ROMSMITH_SIM_BINARY,
                                 {"--backup-dir", folder, "--report", dir + "/report.json", "--",
                                  samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(r.exitStatus, 1);
    const std::string report = readText(dir + "/report.json");
    EXPECT_NE(report.find("\"eprom_stores\": " + std::to_string(PRODUCT_ID_PROBE_STORES) + ","), std::string::npos)
        << report;
    EXPECT_NE(report.find("\"outcome\": \"refused\""), std::string::npos);
    EXPECT_NE(r.err.find("romsmith: no backup of the card's EPROM could be kept in " + folder + ": cannot write " +
                         folder),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(File too large)"), std::string::npos) << r.err;
    EXPECT_TRUE(backupsIn(folder).empty()) << "no part of the backup is left";
}

// The power fails after the first page is programmed, or on a sector-erase
// part during the first sector's erase (which leaves it erased); either way
// the next run takes the board's identity from the backup.
TEST(Backups, APowerCutMidWriteThenANormalRunKeepsTheBoardsIdentity) {
    // The first run uses cutFlash and the later ones flash, which keeps the same part but drops
    // the power cut, so that the second write can finish.
    const struct {
        const char* what;
        std::string cutFlash;
        std::string flash;
    } cases[] = {
        {"after page one", "power_cut_after_pages = 1\n", ""},
        {"during the first sector erase", "part = \"SST39SF010A\"\npower_cut_during_erase = 1\n",
         "part = \"SST39SF010A\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = makeTempDir() + "/backups";
        // Carries the damaged EPROM from the interrupted run to the two that follow. Those save
        // their results elsewhere, so both start from the same damage.
        const std::string cut = makeTempDir() + "/cut.bin";
        const std::string report = makeTempDir() + "/cut.json";
        const std::string machine = machineFile(boardMachine("\n[device.flash]\n" + c.flash));
        SimRun first = runRomsmithSim({"--machine", machineFile(boardMachine("\n[device.flash]\n" + c.cutFlash)),
                                       "--backup-dir", folder, "--save-eprom", cut, "--report", report, "--",
                                       samplePath("corvanta-ka-v1.1.rom")});
        ASSERT_EQ(first.exitStatus, 3) << first.err;
        // An assertion rather than an expectation, because the next line indexes the first entry.
        ASSERT_EQ(backupsIn(folder).size(), 1u);
        const std::string backup = backupsIn(folder)[0].string();
        const std::string cutReport = readText(report);
        EXPECT_NE(cutReport.find("\"outcome\": \"failed\",\n  \"exit_status\": 3,"), std::string::npos) << cutReport;
        EXPECT_NE(cutReport.find("\"backup\": \"" + backup + "\""), std::string::npos);

        Outcome next = simRun({"--machine", machine, "--eprom", cut, "--backup-dir", folder},
                              {samplePath("corvanta-ka-v1.1.rom")});
        EXPECT_NE(next.run.err.find("romsmith: the card's EPROM holds no valid BIOS; the board's subsystem IDs "
                                    "0x7a7a:0x0100 and memory clock 83 MHz are taken from its backup " + backup + "\n"),
                  std::string::npos)
            << next.run.err;
        EXPECT_EQ(next.run.out.find("Current BIOS version"), std::string::npos) << "the damaged BIOS is not valid";
        ASSERT_EQ(next.epromAfter.size(), 65536u);
        EXPECT_EQ(next.epromAfter[0x0A], 83) << "the board's memory clock, not the image's 110";
        // The ID is stored low byte first: 0x00 at 0x36 and 0x01 at 0x37 give 0x00 | 0x01 << 8 =
        // 0x0100. The shift binds tighter than the or.
        EXPECT_EQ(next.epromAfter[0x36] | next.epromAfter[0x37] << 8, 0x0100);
        EXPECT_TRUE(isValidBios(next.epromAfter)) << "the EPROM ends right";
        EXPECT_NE(next.report.find("\"outcome\": \"written\""), std::string::npos) << next.report;
        EXPECT_EQ(backupsIn(folder).size(), 2u) << "the damaged EPROM is kept too, and is never the one looked up";

        // The control run: same machine and same damaged EPROM, but no backup folder. The clock
        // then comes out as the image's 110, which shows that the 83 above came from the backup.
        Outcome without = simRun({"--machine", machine, "--eprom", cut}, {samplePath("corvanta-ka-v1.1.rom")});
        EXPECT_NE(without.run.err.find("romsmith: warning: the card's EPROM holds no valid BIOS and no sound backup of "
                                       "this card was found, so the image's own subsystem IDs and memory clock are used; "
                                       "give the board's own with -s, -b and -m\n"),
                  std::string::npos)
            << without.run.err;
        EXPECT_EQ(without.epromAfter[0x0A], 110);
    }
}

TEST(Backups, AFailedWalkSaysTheBackupKeepsTheBoardsValues) {
    const std::string folder = makeTempDir();
    // Here the power stays on and a page reads back wrong, so the run ends with status 1, not the
    // 3 of a power cut.
    Outcome r = simRun({"--machine", machineFile(boardMachine("\n[device.flash]\nbad_readback_page = 3\n")),
                        "--backup-dir", folder},
                       {"-a", samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(r.run.exitStatus, 1);
    ASSERT_EQ(backupsIn(folder).size(), 1u);
    // The search text starts with a line break and runs on into the error line, so the hint must
    // begin a line of its own and come directly before the final error.
    EXPECT_NE(r.run.err.find("\nromsmith: the backup " + backupsIn(folder)[0].string() +
                             " holds the board's subsystem IDs and memory clock; the same command run again takes "
                             "them from it\nError: ROM write failed\n"),
              std::string::npos)
        << r.run.err;
}

TEST(Backups, OptionsStillWinOverTheBackup) {
    const std::string folder = makeTempDir();
    const std::string cut = makeTempDir() + "/cut.bin";
    runRomsmithSim({"--machine", machineFile(boardMachine("\n[device.flash]\npower_cut_after_pages = 1\n")),
                    "--backup-dir", folder, "--save-eprom", cut, "--", samplePath("corvanta-ka-v1.1.rom")});
    // Only the clock is given, so the two sources mix: 90 from -m although the backup says 83, and
    // subsystem 0x0100 still from the backup. No machine file is needed, since the built-in card
    // has the same slot and PCI IDs as the one that was backed up.
    Outcome next = simRun({"--eprom", cut, "--backup-dir", folder}, {"-m90", samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_NE(next.run.err.find(" where -s, -b and -m give no value\n"), std::string::npos) << next.run.err;
    EXPECT_EQ(next.epromAfter[0x0A], 90);
    EXPECT_EQ(next.epromAfter[0x36] | next.epromAfter[0x37] << 8, 0x0100);
    // With -m, -s and -b all present nothing is left to take from a backup, so the message about
    // the invalid BIOS must not appear, even though the EPROM is as damaged as before.
    Outcome all = simRun({"--eprom", cut, "--backup-dir", folder},
                     {"-m90", "-s0x1111", "-b0x2222", samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(all.run.err.find("no valid BIOS"), std::string::npos) << "every value given: no backup looked up";
    EXPECT_EQ(all.epromAfter[0x0A], 90);
}

// The board's identity comes only from a backup that nobody else could have
// put there and that is what it says: a newer file named for this card that
// holds another chip's BIOS, one stamped in the future, and every file of a
// folder that others may write are passed over.
TEST(Backups, ForeignFutureAndUntrustedBackupsGiveNoIdentity) {
    const std::string folder = makeTempDir() + "/backups";
    const std::string cut = makeTempDir() + "/cut.bin";
    runRomsmithSim({"--machine", machineFile(boardMachine("\n[device.flash]\npower_cut_after_pages = 1\n")),
                    "--backup-dir", folder, "--save-eprom", cut, "--", samplePath("corvanta-ka-v1.1.rom")});
    ASSERT_EQ(backupsIn(folder).size(), 1u);
    const std::string backup = backupsIn(folder)[0].string();
    std::vector<std::uint8_t> foreign = sample("corvanta-lw-v2.0.rom");  // another chip's, a sound BIOS
    foreign.resize(65536, 0xFF);
    writeBytes(backup.substr(0, backup.size() - 4) + "-5.rom", foreign);  // the same second, a later copy
    std::vector<std::uint8_t> future = readBytes(backup);
    future[0x0A] = 99;
    future[6] = static_cast<std::uint8_t>(future[6] - 99 + 83);  // the checksum still holds
    writeBytes(folder + "/01-00.0_7a7a-0042_20991231T235959Z.rom", future);
    for (const fs::path& file : backupsIn(folder)) fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    Outcome next = simRun({"--eprom", cut, "--backup-dir", folder}, {samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_NE(next.run.err.find("memory clock 83 MHz are taken from its backup " + backup + "\n"), std::string::npos)
        << next.run.err;
    EXPECT_EQ(next.epromAfter[0x0A], 83);

    // A folder that others may write is refused as --backup-dir before the
    // run (see above); the reader passes it over as well.
    fs::permissions(folder, fs::perms::all);  // mode 0777
    Outcome open = simRun({"--eprom", cut, "--backup-dir", folder}, {samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(open.run.exitStatus, 2);
    EXPECT_TRUE(open.epromAfter.empty()) << "the run never started";
}

}  // namespace
