// romsmith's host options on the fake sysfs tree: the card list with the
// safety checks' verdict, --save, and the virtual twin rehearsed with
// romsmith-sim. Each reads the card the program's way and leaves every
// configuration register as it was found.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "card_fixture.h"
#include "e2e/sim_process.h"
#include "support/file_contents.h"
#include "support/program_texts.h"

namespace {

namespace fs = std::filesystem;

class HostOptions : public CardMachine {};

TEST_F(HostOptions, ListShowsEachCardsBiosAndABoundDriverAsNotWritable) {
    // The bound driver keeps the second card from being opened, which is why its line says that
    // the BIOS was not read.
    machine.bindDriver(SECOND_CARD, "tarvofb");
    const auto configBefore = machine.config(CARD);
    // The fixture puts the companion's BAR0 where the opening has to move it, so an unchanged
    // register afterwards means that it was moved and put back.
    const auto companionBefore = machine.config(COMPANION);
    CapturedOutput output;
    EXPECT_EQ(runRomsmith({"--list"}, output), 0);
    // Card 0's values come from the fixture's soundBios(1, 0, 0x0100, 83): version 1.0, board
    // 0100, 83 MHz. The unbind path lies under the fake root, not under /sys.
    EXPECT_EQ(output.out,
              "0  01:00.0  Corvanta KA  7a7a:0042  BIOS 1.0 valid  subsystem 7a7a:0100  memory clock 83 MHz  "
              "flash no product ID  writable\n"
              "1  02:00.0  Corvanta LA  7a7a:0044  BIOS not read  not writable: 0000:02:00.0: the kernel driver "
              "tarvofb is bound to this card; unbind it first with 'echo 0000:02:00.0 > " + machine.root +
              "/bus/pci/drivers/tarvofb/unbind'\n");
    EXPECT_EQ(output.err, "") << "the verdict is listed, not printed as a refusal";
    EXPECT_EQ(machine.config(CARD), configBefore) << "every register of the card put back";
    EXPECT_EQ(machine.config(COMPANION), companionBefore) << "the companion's moved BAR0 put back";
    EXPECT_EQ(eprom(CARD_WINDOW), cardEprom) << "nothing written to the EPROM";
}

TEST_F(HostOptions, ListAsJson) {
    machine.bindDriver(SECOND_CARD, "tarvofb");
    CapturedOutput output;
    // A folder of its own, so that a backup folder of this machine's is never read.
    EXPECT_EQ(runRomsmith({"--list", "--json", "--backup-dir", machine.root + "/backups"}, output), 0);
    const std::string& json = output.out;
    EXPECT_EQ(json.rfind("{\n  \"schema_version\": 2,\n  \"cards\": [\n    {\n      \"index\": 0,\n"
                         "      \"slot\": \"01:00.0\",\n      \"chip\": \"Corvanta KA\",\n      \"vendor_id\": \"0x7a7a\",\n"
                         "      \"device_id\": \"0x0042\",\n      \"bios\": {\n        \"state\": \"valid\",\n"
                         "        \"valid\": true,\n        \"version\": \"1.0\",\n"
                         "        \"subsystem_vendor_id\": \"0x7a7a\",\n        \"subsystem_board_id\": \"0x0100\",\n"
                         "        \"memory_clock_mhz\": 83\n      },\n"
                         "      \"flash_part\": {\n        \"name\": null,\n        \"manufacturer\": \"0x55\",\n"
                         "        \"device\": \"0xaa\",\n        \"product_id\": false,\n"
                         "        \"took_commands_as_data\": false\n      },\n"
                         "      \"writable\": true,\n      \"not_writable_reason\": null,\n"
                         "      \"sound_backup\": null\n    },\n", 0),
              0u)
        << json;
    EXPECT_NE(json.find("\"bios\": null,"), std::string::npos) << "the card not read has no BIOS object";
    EXPECT_NE(json.find("\"writable\": false,\n      \"not_writable_reason\": \"0000:02:00.0: the kernel driver "
                        "tarvofb is bound"),
              std::string::npos);
}

TEST_F(HostOptions, ListWithoutCardsEndsWithStatusOne) {
    machine.removeDevicesDirectory();
    CapturedOutput output;
    EXPECT_EQ(runRomsmith({"--list", "--json"}, output), 1);
    EXPECT_EQ(output.out, "{\n  \"schema_version\": 2,\n  \"cards\": []\n}\n");
}

TEST_F(HostOptions, SaveWritesTheEpromAsTheProgramReadsItAndNeverOverwrites) {
    const auto configBefore = machine.config(CARD);
    CapturedOutput output;
    const std::string saved = machine.root + "/old.rom";
    EXPECT_EQ(runRomsmith({"--save", saved, "-d0"}, output), 0) << output.err;
    EXPECT_EQ(output.err, "romsmith: the EPROM of card 0 (01:00.0, 7a7a:0042) saved to " + saved +
                              " (65536 bytes)\nromsmith: its flash part: no product ID\n");
    EXPECT_EQ(readText(saved), std::string(cardEprom.begin(), cardEprom.end()));
    EXPECT_EQ(machine.config(CARD), configBefore);

    std::ofstream(machine.root + "/keep.rom") << "mine";
    EXPECT_EQ(runRomsmith({"--save", machine.root + "/keep.rom", "-d0"}, output), 1);
    EXPECT_EQ(output.err, "romsmith: " + machine.root + "/keep.rom exists already; romsmith never overwrites a "
                          "file, name a new one\n");
    EXPECT_EQ(readText(machine.root + "/keep.rom"), "mine");
}

TEST_F(HostOptions, SaveOfACardThatIsNotThereOrNotWritable) {
    CapturedOutput output;
    EXPECT_EQ(runRomsmith({"--save", machine.root + "/none.rom", "-d5"}, output), 1);
    EXPECT_EQ(output.err, "No TARVO/Corvanta Device #5: 2 supported card(s) found.\n");
    machine.bindDriver(CARD, "tarvofb");
    EXPECT_EQ(runRomsmith({"--save", machine.root + "/bound.rom", "-d0"}, output), 1);
    EXPECT_NE(output.err.find("the kernel driver tarvofb is bound to this card"), std::string::npos) << output.err;
    EXPECT_FALSE(fs::exists(machine.root + "/none.rom") || fs::exists(machine.root + "/bound.rom"));
}

// --log holds the host's own lines too (here the Linux host's refusal of a
// card a driver holds, made deep in its PCI access), as the terminal showed them.
TEST_F(HostOptions, TheLogHoldsTheHostsLinesAsTheConsoleShowedThem) {
    machine.bindDriver(CARD, "tarvofb");
    CapturedOutput output;
    EXPECT_EQ(runRomsmith({"--log", machine.root + "/run.log", "--save", machine.root + "/bound.rom", "-d0"}, output), 1);
    EXPECT_NE(output.err.find("romsmith: 0000:01:00.0: the kernel driver tarvofb is bound"), std::string::npos)
        << output.err;
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(readText(machine.root + "/run.log"), output.err);
}

TEST_F(HostOptions, UsageErrorsEndWithStatusTwo) {
    CapturedOutput output;
    EXPECT_EQ(runRomsmith({"--json"}, output), 2);
    EXPECT_EQ(output.err, "romsmith: --json goes with --list or --flash-parts (see romsmith --help)\n");
    EXPECT_EQ(runRomsmith({"--save", "x.rom", "new.rom"}, output), 2);
    EXPECT_EQ(output.err, "romsmith: --save takes no image file, only -dN or --slot\n");
    EXPECT_EQ(runRomsmith({"--save", machine.root + "/nine.rom", "-d9"}, output), 2) << "no card is guessed";
    EXPECT_EQ(output.out, "Number of devices = 0..7.\n");
    EXPECT_FALSE(fs::exists(machine.root + "/nine.rom"));
    const std::string report = machine.root + "/usage.json";
    EXPECT_EQ(runRomsmith({"--report", report, "--lsit"}, output), 2);
    EXPECT_NE(readText(report).find("\"outcome\": \"usage\",\n  \"exit_status\": 2,"), std::string::npos)
        << readText(report);
}

TEST_F(HostOptions, TwinHoldsEveryFunctionOfTheCardsBusTheEpromAndTheMarks) {
    const std::string twin = machine.root + "/twin";
    CapturedOutput output;
    ASSERT_EQ(runRomsmith({"--twin", twin, "-d0"}, output), 0) << output.err;
    EXPECT_EQ(readText(twin + "/eprom.bin"), std::string(cardEprom.begin(), cardEprom.end()));
    const std::string toml = readText(twin + "/machine.toml");
    EXPECT_NE(toml.find("[bios]\nlast_bus = 1\n"), std::string::npos) << toml;
    EXPECT_NE(toml.find("so the card is -d0 in it"), std::string::npos);
    EXPECT_NE(toml.find("slot = \"01:00.0\"\nkind = \"card\"\nconfig = \"01-00.0.lspci\"\neprom = \"eprom.bin\"\n"),
              std::string::npos);
    EXPECT_NE(toml.find("slot = \"01:00.1\"\nkind = \"companion\"\nconfig = \"01-00.1.lspci\"\n"), std::string::npos);
    EXPECT_NE(toml.find("slot = \"01:01.0\"\nkind = \"plain\"\nconfig = \"01-01.0.lspci\"\n"), std::string::npos);
    EXPECT_EQ(toml.find("02:00.0"), std::string::npos) << "another bus is not part of the twin";
    const std::string dump = readText(twin + "/01-00.0.lspci");
    EXPECT_EQ(dump.substr(0, dump.find('\n', dump.find('\n') + 1) + 1),
              "01:00.0 7a7a:0042 (romsmith twin)\n00: 7a 7a 42 00 03 00 10 02 00 00 00 03 00 00 00 00\n");
    EXPECT_NE(dump.find("\n10: 00 00 00 01 08 00 00 02 08 00 80 02 00 00 02 01\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\nf0: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff\n"), std::string::npos)
        << "the whole 256 bytes";

    EXPECT_EQ(runRomsmith({"--twin", twin, "-d0"}, output), 1) << "an existing twin is never overwritten";
    EXPECT_NE(output.err.find("File exists"), std::string::npos) << output.err;
}

// The twin of the second card (02:00.0) holds that card and its bus alone.
void expectTwinOfTheSecondCard(const std::string& twin) {
    const std::string toml = readText(twin + "/machine.toml");
    EXPECT_NE(toml.find("# The virtual twin of card 1 (02:00.0, 7a7a:0044, Corvanta LA)"), std::string::npos) << toml;
    EXPECT_NE(toml.find("so the card is -d0 in it"), std::string::npos) << "the only card of its bus";
    EXPECT_NE(toml.find("[bios]\nlast_bus = 2\n\n[[device]]\nslot = \"02:00.0\"\nkind = \"card\""), std::string::npos);
    EXPECT_EQ(toml.find("01:00"), std::string::npos);
    const auto saved = soundBios(2, 0, 0x0200, 90);
    EXPECT_EQ(readText(twin + "/eprom.bin"), std::string(saved.begin(), saved.end()));
}

TEST_F(HostOptions, TheTwinOfTheSecondCardHoldsItsOwnBusOnly) {
    putEprom(SECOND_WINDOW, soundBios(2, 0, 0x0200, 90));
    // The card named by its number, by its PCI address, or by both.
    int made = 0;
    for (const std::vector<std::string>& card : std::vector<std::vector<std::string>>{
             {"-d1"}, {"--slot", "02:00.0"}, {"--slot=0000:02:00.0", "-d1"}}) {
        SCOPED_TRACE(card.front());
        const std::string twin = machine.root + "/second" + std::to_string(++made);
        CapturedOutput output;
        std::vector<std::string> arguments{"--twin", twin};
        arguments.insert(arguments.end(), card.begin(), card.end());
        ASSERT_EQ(runRomsmith(arguments, output), 0) << output.err;
        expectTwinOfTheSecondCard(twin);
    }
}

TEST_F(HostOptions, TheTwinRehearsesTheFlashAsTheRealCardRunsIt) {
    const std::string twin = machine.root + "/twin";
    CapturedOutput output;
    ASSERT_EQ(runRomsmith({"--twin", twin, "-d0"}, output), 0) << output.err;
    const std::string image = std::string(ROMSMITH_SOURCE_DIR) + "/samples/corvanta-ka-v1.1.rom";
    fs::copy_file(image, machine.root + "/new.rom");
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(machine.root.c_str()), 0);
    SimRun rehearsal =
        runRomsmithSim({"--machine", "twin/machine.toml", "--flash-part", "AT29C512", "--", "-d0", "new.rom"});
    EXPECT_EQ(::chdir(previous), 0);
    std::free(previous);
    CapturedOutput real;
    runRomsmith({"--no-backup", "--flash-part", "AT29C512", "-d0", "new.rom"}, real);
    EXPECT_EQ(rehearsal.out, real.out);
    // The last word tells what the EPROM holds when read back, and the fake
    // /dev/mem keeps the page-write commands as data where the flash does not.
    const auto withoutLastLine = [](const std::string& text) {
        return text.substr(0, text.rfind('\n', text.size() - 2) + 1);
    };
    EXPECT_EQ(withoutLastLine(rehearsal.err), withoutLastLine(real.err));
    EXPECT_EQ(rehearsal.err.substr(withoutLastLine(rehearsal.err).size()), kLastWordWritten);
    EXPECT_NE(real.out.find("Current BIOS version = 1.0\nNew BIOS version     = 1.1\n"), std::string::npos);
}

}  // namespace

namespace {

class LinuxRun : public CardMachine {
protected:
    void SetUp() override {
        CardMachine::SetUp();
        // GTEST_SKIP in the base class leaves just the base SetUp, so without this check the copy
        // would go on in a skipped test.
        if (IsSkipped()) return;
        // Placed in the root, which runRomsmith changes to, so the tests can name it new.rom.
        fs::copy_file(std::string(ROMSMITH_SOURCE_DIR) + "/samples/corvanta-ka-v1.1.rom", machine.root + "/new.rom");
    }
};

TEST_F(LinuxRun, KeepsABackupOfTheEpromBeforeTheFirstStoreAndReportsTheRun) {
    const std::string folder = machine.root + "/backups";
    CapturedOutput output;
    runRomsmith({"--backup-dir", folder, "--report", machine.root + "/run.json", "--flash-part", "AT29C512", "-d0",
                 "new.rom"},
                output);
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(folder)) backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(readText(backups[0].string()), std::string(cardEprom.begin(), cardEprom.end()));
    EXPECT_NE(output.err.find("romsmith: backup of the card's EPROM written to " + backups[0].string() +
                              "\nromsmith: writing the AT29C512 EPROM of card 0 at 01:00.0"),
              std::string::npos)
        << "the backup comes before the card's line and the first store:\n" << output.err;
    EXPECT_NE(eprom(CARD_WINDOW), cardEprom) << "the card was written after the backup";
    const std::string report = readText(machine.root + "/run.json");
    EXPECT_NE(report.find("\"outcome\": \"written\",\n  \"exit_status\": 0,\n  \"card\": {\n    \"index\": 0,\n"
                          "    \"slot\": \"01:00.0\",\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"backup\": \"" + backups[0].string() + "\""), std::string::npos);
    // Read back from the EPROM: the fake /dev/mem is no flash part and keeps
    // the page-write commands at 0x2AAA and 0x5555 as data, so the BIOS it
    // holds fails the checks, while the image meant was valid.
    const std::vector<std::uint8_t> left = eprom(CARD_WINDOW);
    ASSERT_NE(left[0x5555], cardEprom[0x5555]);
    EXPECT_NE(report.find("\"bios_after\": {\n    \"state\": \"invalid\",\n    \"valid\": false,\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"bios_written\": {\n    \"state\": \"valid\",\n    \"valid\": true,\n"
                          "    \"version\": \"1.1\",\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\n  },\n  \"pages_written\": 256,"), std::string::npos) << report;
}

// A --backup-dir that cannot keep the backup is refused with the other paths,
// before the card is opened, as a usage error.
TEST_F(LinuxRun, ABackupFolderThatIsRefusedIsFoundBeforeTheCardIsOpened) {
    fs::create_directory(machine.root + "/shared");
    fs::permissions(machine.root + "/shared", fs::perms::owner_all | fs::perms::group_all);
    std::ofstream(machine.root + "/plain") << "x";
    const auto configBefore = machine.config(CARD);
    const struct {
        std::string folder;
        std::string reason;
    } cases[] = {
        {machine.root + "/plain", "it is not a directory"},
        {machine.root + "/plain/backups", machine.root + "/plain is not a directory"},
        {machine.root + "/shared", "other users may write to it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        CapturedOutput output;
        const int status = runRomsmith({"--backup-dir", c.folder, "--report", machine.root + "/run.json",
                                        "--flash-part", "AT29C512", "-d0", "new.rom"},
                                       output);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(output.err.rfind("romsmith: cannot keep backups in " + c.folder + ": " + c.reason, 0), 0u)
            << output.err;
        EXPECT_EQ(output.out, "") << "the program never ran";
        EXPECT_EQ(eprom(CARD_WINDOW), cardEprom) << "nothing stored into the EPROM";
        EXPECT_EQ(machine.config(CARD), configBefore) << "the card was not touched";
        EXPECT_NE(readText(machine.root + "/run.json").find("\"outcome\": \"usage\""), std::string::npos);
    }
}

TEST_F(LinuxRun, WithoutBackupNothingIsKept) {
    CapturedOutput output;
    runRomsmith({"--no-backup", "--backup-dir=" + machine.root + "/b", "-d0", "new.rom"}, output);
    // The whole error output is this one line, so the contradiction ends the run before anything
    // about a card is printed.
    EXPECT_EQ(output.err, "romsmith: --no-backup and --backup-dir contradict each other (see romsmith --help)\n");
    runRomsmith({"--no-backup", "--flash-part", "AT29C512", "-d0", "new.rom"}, output);
    EXPECT_EQ(output.err.find("romsmith: backup"), std::string::npos) << output.err;
    // Shows that the run did write; otherwise the absent backup line would prove nothing.
    EXPECT_NE(eprom(CARD_WINDOW), cardEprom);
}

// Two supported cards and no -d: the real program names both and touches
// neither, before it reads the image.
TEST_F(LinuxRun, TwoCardsAndNoDeviceNumberWriteNothing) {
    const std::vector<std::uint8_t> configBefore = machine.config(CARD);
    CapturedOutput output;
    EXPECT_EQ(runRomsmith({"--report", machine.root + "/run.json", "new.rom"}, output), 2);
    EXPECT_EQ(output.err.rfind("romsmith: 2 supported cards found and no -d or --slot to say which one to write: -d0 01:00.0 "
                               "(Corvanta KA), -d1 02:00.0 (",
                               0),
              0u)
        << output.err;
    EXPECT_EQ(output.err.find("Reading file"), std::string::npos) << "the image is not read";
    EXPECT_EQ(output.err.substr(output.err.size() - 9), "FINISHED\n");
    EXPECT_EQ(eprom(CARD_WINDOW), cardEprom);
    EXPECT_EQ(machine.config(CARD), configBefore) << "no register of the card written";
    EXPECT_NE(readText(machine.root + "/run.json").find("\"outcome\": \"usage\""), std::string::npos);
}

// --verify and --dry-run on the real program: the card read through the
// window, nothing stored, and the card and its companion left with every
// register as they were found.
TEST_F(LinuxRun, VerifyAndDryRunLeaveTheCardAsItWasFound) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* line;
    } cases[] = {
        {{"--verify", "-d0", "new.rom"}, 1, "romsmith: 256 of 256 pages of the EPROM differ from the image at 0x0000"},
        // The dry run asks the part as the write does: this card's gives no product ID.
        {{"--flash-part", "AT29C512", "-d0", "--dry-run", "new.rom"}, 0,
         "romsmith: dry run: 256 of 256 pages would be written at 0x0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto configBefore = machine.config(CARD);
        const auto companionBefore = machine.config(COMPANION);
        CapturedOutput output;
        EXPECT_EQ(runRomsmith(c.arguments, output), c.status) << output.err;
        EXPECT_NE(output.err.find(c.line), std::string::npos) << output.err;
        EXPECT_EQ(output.err.find("romsmith: backup"), std::string::npos) << "no backup kept: " << output.err;
        EXPECT_EQ(eprom(CARD_WINDOW), cardEprom) << "nothing stored";
        EXPECT_EQ(machine.config(CARD), configBefore) << "every register of the card put back";
        EXPECT_EQ(machine.config(COMPANION), companionBefore) << "the companion's moved BAR0 put back";
    }
}

}  // namespace

namespace {

// A signal that came before the run (here held pending until the run takes
// its signals) ends it before the first store: nothing is written, the card's
// registers are as found, and the status is 128 + the signal's number.
TEST_F(LinuxRun, ASignalBeforeTheFirstStoreEndsTheRunInterrupted) {
    const std::vector<std::uint8_t> configBefore = machine.config(CARD);
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    // Blocked before it is raised: SIGHUP's default action would end the test process at once,
    // while a blocked signal stays pending until it is unblocked.
    sigprocmask(SIG_BLOCK, &hangup, nullptr);
    raise(SIGHUP);
    CapturedOutput output;
    const int status = runRomsmith({"--no-backup", "--report", machine.root + "/run.json", "-d0", "new.rom"}, output);
    // SIGHUP is 1 on Linux, so the status is 129, the number that the report repeats.
    EXPECT_EQ(status, 128 + SIGHUP) << output.err;
    EXPECT_EQ(eprom(CARD_WINDOW), cardEprom) << "nothing stored";
    // The window put back: aperture 2 where it was (the fake's files keep the
    // type bits as written) and the ROM decoder off.
    const auto address = [](const std::vector<std::uint8_t>& config, std::size_t at) {
        // Joins four bytes, low byte first, and drops the low four bits, which hold a memory BAR's
        // type and prefetch flags: 08 00 80 02 gives 0x02800000.
        return (config[at] & 0xF0u) | config[at + 1] << 8 | config[at + 2] << 16 | config[at + 3] << 24;
    };
    // 0x18 is BAR2, where the EPROM window decodes.
    EXPECT_EQ(address(machine.config(CARD), 0x18), address(configBefore, 0x18));
    EXPECT_EQ(machine.config(CARD)[0x30] & 1, 0);
    EXPECT_NE(output.err.find("romsmith: SIGHUP came before the first store into the EPROM: nothing was written to "
                              "the card, and the run ends here\nFINISHED\n"),
              std::string::npos)
        << output.err;
    const std::string report = readText(machine.root + "/run.json");
    EXPECT_NE(report.find("\"outcome\": \"interrupted\",\n  \"exit_status\": 129,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"signal\": \"SIGHUP\""), std::string::npos);
}

}  // namespace
