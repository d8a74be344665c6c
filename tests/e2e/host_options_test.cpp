// romsmith-sim's host options: the card list, --save, and what they leave on
// the virtual card (nothing written, every register put back).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_fixture.h"
#include "eprom/part_identification.h"
#include "support/capture.h"
#include "support/python_json.h"

namespace {

namespace fs = std::filesystem;

// Machine file behind the tests that need more than one card. They depend on its contents: card 0
// at 01:00.0 with a valid BIOS 1.2, card 1 at 02:00.0 with a blank EPROM, and three device entries
// in the report. Changing the example means changing those expectations too.
const std::string kTwoCards = std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/card-with-companion.toml";

// The "config_before" and "config_after" texts of every device agree.
void expectEveryRegisterPutBack(const std::string& report) {
    // Counted so that a report with no device entries cannot pass by leaving the loop with nothing
    // compared.
    std::size_t devices = 0;
    for (auto at = report.find("\"config_before\": \""); at != std::string::npos;
         at = report.find("\"config_before\": \"", at + 1)) {
        // 18 is the length of the searched key with its colon, space and opening quote; the
        // "config_after" key below is one character shorter, hence 17. The 128 characters compared
        // are as many as 64 bytes take in two-digit hex.
        auto before = report.substr(at + 18, 128);
        auto afterAt = report.find("\"config_after\": \"", at);
        // A fatal assertion leaves this helper, not the test that called it, so the caller carries
        // on with its next statement.
        ASSERT_NE(afterAt, std::string::npos);
        EXPECT_EQ(report.substr(afterAt + 17, 128), before) << report;
        ++devices;
    }
    // Three entries although --list shows two cards: the registers of the device that is not
    // listed must come back as well.
    EXPECT_EQ(devices, 3u);
    // The comma closes the number, so an expected 12 would not match 120. One match anywhere in
    // the report is enough.
    EXPECT_NE(report.find("\"eprom_stores\": " + std::to_string(PRODUCT_ID_PROBE_STORES) + ","), std::string::npos)
        << "no store but the product-ID probe's reached an EPROM";
}

// The whole of standard output is compared, so spacing and order count. Card 1 is blank, so its
// line goes from the BIOS state straight to the flash part, with no subsystem or memory clock.
TEST(HostOptions, ListShowsTheCardsInDeviceNumberOrderAndPutsEveryRegisterBack) {
    const std::string report = makeTempDir() + "/report.json";
    SimRun r = runRomsmithSim({"--machine", kTwoCards, "--report", report, "--list"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out,
              "0  01:00.0  Corvanta KA  7a7a:0042  BIOS 1.2 valid  subsystem 7a7a:0010  memory clock 100 MHz  "
              "flash AT29C512 (manufacturer 0x1f, device 0x5d)  writable\n"
              "1  02:00.0  Corvanta LA  7a7a:0044  BIOS blank (every byte 0xFF)  "
              "flash AT29C512 (manufacturer 0x1f, device 0x5d)  writable\n");
    EXPECT_EQ(r.err, "");
    expectEveryRegisterPutBack(readText(report));
}

TEST(HostOptions, ListAsJsonIsAllThatStandardOutputHolds) {
    SimRun r = runRomsmithSim({"--machine", kTwoCards, "--list", "--json"});
    EXPECT_EQ(r.exitStatus, 0);
    // rfind with position 0 can match at the start alone, which makes this a prefix test: anything
    // printed ahead of the JSON fails it.
    EXPECT_EQ(r.out.rfind("{\n  \"schema_version\": 2,\n  \"cards\": [\n    {\n      \"index\": 0,\n"
                          "      \"slot\": \"01:00.0\",\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("      \"index\": 1,\n      \"slot\": \"02:00.0\",\n      \"chip\": \"Corvanta LA\",\n"
                         "      \"vendor_id\": \"0x7a7a\",\n      \"device_id\": \"0x0044\",\n      \"bios\": {\n"
                         "        \"state\": \"blank\",\n        \"valid\": false,\n        \"version\": null,\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"writable\": true,\n      \"not_writable_reason\": null,\n      \"sound_backup\": null\n"),
              std::string::npos)
        << "no backup folder on the virtual PC unless named: no sound backup";
    // The last six characters are two spaces, the bracket, a newline, the brace and a newline.
    // With the prefix test above, this pins both ends of the output.
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "  ]\n}\n") << "one JSON object and nothing after it";
}

// What --list makes of the EPROM in place: only a BIOS that passes the
// checks has a version, subsystem IDs and a memory clock.
TEST(HostOptions, ListShowsFieldsOnlyForAValidBios) {
    // Skips the whole test, the plain text half included, since each case checks both forms.
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = makeTempDir();
    std::vector<std::uint8_t> zeros(65536, 0);
    // One bit away from erased, and in the second half of the 64 KiB: a blank check that stopped
    // before 0x8000 would call this part blank. It has to come out as failing the checks instead.
    std::vector<std::uint8_t> nearlyBlank(65536, 0xFF);
    nearlyBlank[0x8000] = 0xFE;
    writeBytes(dir + "/zeros.bin", zeros);
    writeBytes(dir + "/nearly-blank.bin", nearlyBlank);
    writeBytes(dir + "/empty.bin", {});  // an EPROM file with no bytes: the part stays erased
    const std::string samples = std::string(ROMSMITH_SOURCE_DIR) + "/samples/";
    // The json column is what Python prints for the six fields, so true shows as True and null as
    // None. For the first sample that is "valid True 1.1 0x7a7a 0x0001 110"; in the other rows the
    // four fields after the valid flag are all None.
    const struct {
        std::string eprom;
        const char* text;
        const char* json;
    } cases[] = {
        {samples + "corvanta-ka-v1.1.rom", "BIOS 1.1 valid  subsystem 7a7a:0001  memory clock 110 MHz",
         "valid True 1.1 0x7a7a 0x0001 110"},
        {samples + "corvanta-ka-bad-checksum.rom", "BIOS fails the checks",
         "invalid False None None None None"},
        {dir + "/zeros.bin", "BIOS fails the checks", "invalid False None None None None"},
        {dir + "/nearly-blank.bin", "BIOS fails the checks", "invalid False None None None None"},
        {dir + "/empty.bin", "BIOS blank (every byte 0xFF)", "blank False None None None None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eprom);
        SimRun text = runRomsmithSim({"--eprom", c.eprom, "--list"});
        EXPECT_EQ(text.exitStatus, 0) << text.err;
        // Without --machine there is a single card, and what surrounds c.text is the same for each
        // EPROM: even contents that fail the checks leave the card writable.
        EXPECT_EQ(text.out, std::string("0  01:00.0  Corvanta KA  7a7a:0042  ") + c.text +
                                "  flash AT29C512 (manufacturer 0x1f, device 0x5d)  writable\n");
        SimRun json = runRomsmithSim({"--eprom", c.eprom, "--list", "--json"});
        // The snippet finds the parsed document in d. Python's print ends with a newline, so the
        // expected text gets one too.
        EXPECT_EQ(pythonOnJson(json.out, "b = d['cards'][0]['bios']\n"
                                         "print(b['state'], b['valid'], b['version'], b['subsystem_vendor_id'],\n"
                                         "      b['subsystem_board_id'], b['memory_clock_mhz'])"),
                  std::string(c.json) + "\n");
    }
}

TEST(HostOptions, ListOnAMachineWithoutCardsEndsWithStatusOne) {
    const std::string machine = makeTempDir() + "/empty.toml";
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the simulator opens it. It describes no device at all.
    std::ofstream(machine) << "[bios]\nlast_bus = 0\n";
    SimRun r = runRomsmithSim({"--machine", machine, "--list"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "romsmith: no supported card found\n");
}

TEST(HostOptions, SaveWritesTheSelectedCardsEpromAsItIs) {
    const std::string dir = makeTempDir();
    // The option is part of the file names, as in saved-d0.rom, because --save refuses a file that
    // exists and both runs share one folder. Card 1 is blank, so its run shows that an erased
    // EPROM is saved like any other.
    for (const char* device : {"-d0", "-d1"}) {
        SCOPED_TRACE(device);
        const std::string saved = dir + "/saved" + device + ".rom";
        const std::string eprom = dir + "/eprom" + device + ".bin";
        const std::string report = dir + "/report" + device + ".json";
        // --save writes what the program read from the card, --save-eprom what the virtual card
        // holds after the run. The "--" separates romsmith-sim's options from the program's own
        // -d.
        SimRun r = runRomsmithSim({"--machine", kTwoCards, "--save", saved, "--save-eprom", eprom, "--report", report,
                                   "--", device});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // Checked by itself because two empty files would also compare equal below.
        EXPECT_EQ(readBytes(saved).size(), 65536u);
        EXPECT_EQ(readBytes(saved), readBytes(eprom)) << "the saved file is the card's EPROM";
        expectEveryRegisterPutBack(readText(report));
    }
}

// A virtual card's state kept in one file across runs (--eprom F
// --save-eprom F) stays that card's, whatever else --list read.
TEST(HostOptions, ListKeepsTheEpromFileOfTheCardItFills) {
    const std::string dir = makeTempDir();
    const std::string state = dir + "/state.bin";
    // Two bytes away from blank: enough to tell this card's contents from those of the blank
    // second card, which --list reads as well. Were the state file filled from that card, these
    // two bytes would be lost.
    std::vector<std::uint8_t> mine(65536, 0xFF);
    mine[0] = 0x12;
    mine[1] = 0x34;
    writeBytes(state, mine);
    // Both forms list; "--json" stands for --list with --json added. The second run starts from
    // the state file the first one wrote back.
    for (const char* form : {"--list", "--json"}) {
        SCOPED_TRACE(form);
        std::vector<std::string> arguments{"--machine", kTwoCards, "--eprom", state, "--save-eprom", state, "--list"};
        if (std::string(form) == "--json") arguments.push_back("--json");
        SimRun r = runRomsmithSim(arguments);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(readBytes(state), mine);
    }
}

// --list and --save read: on a part that takes the product-ID commands as
// data, the bytes the probe changed are stored back, so the EPROM is left as
// it was found (also when 0x5555 held the probe's last byte already), and
// the card is listed as not writable.
TEST(HostOptions, ListAndSaveLeaveAnEpromThatTakesTheCommandsAsDataAsFound) {
    const std::string dir = makeTempDir();
    const std::string machine = dir + "/as-data.toml";
    // The leading newline puts the section header on a line of its own however default.toml ends.
    std::ofstream(machine) << readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml")
                           << "\n[device.flash]\ncommands = false\n";
    const std::string summary = "flash took the product-ID commands as data (the bytes they changed stored back)";
    // With 0xF0 there already, 0x5555 reads the same before and after the probe, so a look at that
    // address alone shows no change. The commands must still be noticed and the other changed byte
    // put back.
    std::vector<std::uint8_t> f0At5555 = defaultEprom();
    f0At5555[0x5555] = 0xF0;
    const std::vector<std::uint8_t> eproms[] = {defaultEprom(), f0At5555};
    for (std::size_t e = 0; e < std::size(eproms); ++e) {
        // The loop variable is a std::string so that == compares text and + joins it; with plain
        // char pointers neither would work.
        for (const std::string command : {"--list", "--save"}) {
            SCOPED_TRACE(command + (e == 0 ? "" : ", 0xF0 at 0x5555"));
            // in.bin is written afresh before each run. The saved file's name needs just the
            // EPROM's number, since --save runs once for each EPROM and must find the name unused.
            const std::string in = dir + "/in.bin";
            const std::string out = dir + "/out-" + std::to_string(e) + command + ".bin";
            const std::string saved = dir + "/saved-" + std::to_string(e) + ".rom";
            writeBytes(in, eproms[e]);
            std::vector<std::string> arguments{"--machine", machine, "--eprom", in, "--save-eprom", out, command};
            if (command == "--save") arguments.push_back(saved);
            SimRun r = runRomsmithSim(arguments);
            // A part that cannot be written is no failure for commands that read.
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_TRUE(readBytes(out) == eproms[e]) << "the EPROM as it was found";
            // The finding goes to different places: --list has it in the card's line on standard
            // output, --save reports it on standard error in slightly different words, so summary
            // serves the first alone.
            if (command == "--list") {
                EXPECT_NE(r.out.find("  " + summary + "  not writable: the flash part takes the product-ID commands "
                                     "as data\n"),
                          std::string::npos)
                    << r.out;
            } else {
                EXPECT_TRUE(readBytes(saved) == eproms[e]);
                EXPECT_NE(r.err.find("romsmith: its flash part: took the product-ID commands as data (the bytes they "
                                     "changed stored back)\n"),
                          std::string::npos)
                    << r.err;
            }
        }
    }
    SimRun json = runRomsmithSim({"--machine", machine, "--list", "--json"});
    EXPECT_NE(json.out.find("\"writable\": false,\n      \"not_writable_reason\": \"the flash part takes the "
                            "product-ID commands as data\",\n"),
              std::string::npos)
        << json.out;
}

// A signal at any store of the probe on such a part, or of the bytes put
// back, comes before the put-back is done or after it: --list, --save and a
// run each leave the EPROM as they found it and the card's registers as found.
TEST(HostOptions, ASignalDuringTheProbeNeverLeavesTheCommandsInTheEprom) {
    const std::string dir = makeTempDir();
    const std::string defaultText = readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml");
    const std::string asData = defaultText + "\n[device.flash]\ncommands = false\n";
    const std::string machine = dir + "/as-data.toml";
    std::ofstream(machine) << asData;
    const std::string report = dir + "/report.json";
    // A run without a signal measures how many stores there are to interrupt. The assertion below
    // ends the test if the count differs, as the loop would then miss stores or wait for ones that
    // never come.
    runRomsmithSim({"--machine", machine, "--report", report, "--list"});
    // The probe's stores and the two bytes put back.
    const std::uint64_t stores = PRODUCT_ID_PROBE_STORES + 2;
    ASSERT_NE(readText(report).find("\"eprom_stores\": " + std::to_string(stores) + ","), std::string::npos)
        << readText(report);
    // The third command is a programming run, with an image after "--". "saved.rom" is a
    // placeholder that the loop turns into a path in the run's own folder.
    const std::vector<std::vector<std::string>> commands = {
        {"--list"}, {"--save", "saved.rom"}, {"--", samplePath("corvanta-ka-v1.1.rom")}};
    for (std::uint64_t at = 1; at <= stores; ++at) {
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(command.front() + ", SIGTERM after store " + std::to_string(at));
            // A new folder for each run: --save needs an unused name, and an after.bin or report
            // left by an earlier run could otherwise be taken for this one's.
            const std::string run = makeTempDir();
            const std::string signalled = run + "/machine.toml";
            std::ofstream(signalled) << asData << "\n[[fault]]\nkind = \"signal\"\nsignal = \"TERM\"\nafter_store = "
                                     << at << "\n";
            std::vector<std::string> arguments{"--machine", signalled, "--save-eprom", run + "/after.bin",
                                               "--report", run + "/report.json"};
            for (const std::string& word : command) arguments.push_back(word == "saved.rom" ? run + "/" + word : word);
            const SimRun r = runRomsmithSim(arguments);
            // No --eprom is given, so the card starts with the default contents and must end with
            // them.
            EXPECT_TRUE(readBytes(run + "/after.bin") == defaultEprom()) << r.err;
            // Put together by hand from this run's result and report, to use CardRun's register
            // lookups.
            CardRun card{r, {}, readText(run + "/report.json")};
            // Register 0 holds the device ID in its upper half and the vendor ID in its lower:
            // 0x0042 and 0x7A7A, the card listed as 7a7a:0042. This makes sure the loop below
            // compares the card and not another device.
            EXPECT_EQ(card.configBefore(0), 0x00427A7Au) << "the card's entry in the report";
            for (std::uint8_t offset = 0; offset < 0x40; offset += 4) {
                // The unary plus turns the 8-bit offset into an int; streamed as it is, it would
                // print as a character.
                EXPECT_EQ(card.configAfter(offset), card.configBefore(offset)) << "the card's register " << +offset;
            }
            // --list and --save end with 0 on this part when undisturbed, so for them a nonzero
            // status shows that the signal took effect, even after the last store.
            EXPECT_NE(r.exitStatus, 0) << "a signal, or a part that is refused";
        }
    }
}

TEST(HostOptions, SaveNeverOverwritesAFile) {
    const std::string saved = makeTempDir() + "/mine.rom";
    std::ofstream(saved) << "mine";
    SimRun r = runRomsmithSim({"--save", saved});
    EXPECT_EQ(r.exitStatus, 1);
    // The message is the whole of standard error, and the status is 1, not the 2 of a bad option.
    EXPECT_EQ(r.err, "romsmith: " + saved + " exists already; romsmith never overwrites a file, name a new one\n");
    EXPECT_EQ(readText(saved), "mine");
}

}  // namespace

namespace {

// The host options may stand among the program's own, before the image's
// file name, so that the command the manual page gives (romsmith -r -a
// --no-backup old.rom) works as typed, and a command for the real romsmith
// runs unchanged after romsmith-sim's "--".
TEST(HostOptions, StandAnywhereBeforeTheImagesFileName) {
    const std::string dir = makeTempDir();
    const std::string image = std::string(ROMSMITH_SOURCE_DIR) + "/samples/corvanta-ka-v1.1.rom";
    // The rows cover an option's value as a separate word and joined with "=", then two refusals
    // with status 2: a misspelt option, and a host option placed after the image. They share one
    // folder, and the checks after the loop use files that the --save and --backup-dir rows leave
    // there.
    const struct {
        std::vector<std::string> arguments;  // after "--"; %d: the scratch folder
        int exitStatus;
        const char* report;  // the report's file, or ""
    } cases[] = {
        {{"-r", "-a", "--no-backup", image}, 0, ""},
        {{"-a", "--report", "%d/a.json", image}, 0, "%d/a.json"},
        {{"-d0", "--backup-dir", "%d/b", "--report=%d/b.json", image}, 0, "%d/b.json"},
        {{"-d0", "--save", "%d/saved.rom"}, 0, ""},
        {{"-a", "--lsit", image}, 2, ""},  // the program's bad option, as after "--" in romsmith
        {{image, "--no-backup"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--"};
        for (const std::string& argument : c.arguments) {
            std::string text = argument;
            // Replaces the first %d, wherever it stands: "--report=%d/b.json" keeps its option
            // name in front of the folder.
            if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, dir);
            arguments.push_back(text);
        }
        SCOPED_TRACE(testing::PrintToString(arguments));
        SimRun r = runRomsmithSim(arguments);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        // Status 0 alone would not show a host option that was complained about and then passed
        // over.
        if (c.exitStatus == 0) {
            EXPECT_EQ(r.err.find("Bad option \"--"), std::string::npos) << r.err;
        }
        if (*c.report != '\0') {
            std::string report = c.report;
            report.replace(report.find("%d"), 2, dir);
            // The outcome shows that the image was really programmed, not just that the options
            // were accepted.
            EXPECT_NE(readText(report).find("\"outcome\": \"written\""), std::string::npos) << readText(report);
        }
    }
    EXPECT_EQ(readBytes(dir + "/saved.rom").size(), 65536u);
    // The order matters: fs::is_empty throws on a path that does not exist, so existence is tested
    // first.
    EXPECT_EQ(fs::exists(dir + "/b") && !fs::is_empty(dir + "/b"), true) << "the backup kept in --backup-dir";
}

#ifdef ROMSMITH_BINARY
// The real romsmith takes them in the same places (here up to the image,
// which is missing, so no PC is touched).
TEST(HostOptions, StandAnywhereBeforeTheFileNameInRomsmith) {
    // Reaching the attempt to open the file shows that the options before it were taken and
    // "missing.rom" was understood as the image. Just the start of standard error is compared.
    SimRun r = runBinary(ROMSMITH_BINARY, {"-r", "-a", "--no-backup", "missing.rom"});
    EXPECT_EQ(r.err.rfind("Reading file 'missing.rom'\nCannot open [missing.rom]\n", 0), 0u) << r.err;
    SimRun unknown = runBinary(ROMSMITH_BINARY, {"-a", "--lsit", "missing.rom"});
    EXPECT_EQ(unknown.exitStatus, 2);
    // Exact text: the bad option is refused before the file is tried, or the "Reading file" line
    // would be here too.
    EXPECT_EQ(unknown.err, "romsmith: unknown option --lsit (see romsmith --help)\n");
}
#endif

}  // namespace
