// Which card a run writes, and what it says about the image it is given:
// with two supported cards and neither -d nor --slot nothing is guessed (nor
// by --save); --slot names the card by its PCI address, also one beyond -d's
// eight numbers; a write that goes back to an older BIOS, or the same one,
// says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/image_layout.h"
#include "run_fixture.h"
#include "support/capture.h"
#include "support/python_json.h"

namespace {

const std::string kTwoCards = std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/card-with-companion.toml";

const std::string kUnchosen =
    "romsmith: 2 supported cards found and no -d or --slot to say which one to write: -d0 01:00.0 (Corvanta KA), "
    "-d1 02:00.0 (Corvanta LA); give its -d number or --slot (romsmith --list shows them); nothing was read or "
    "written\n";

// Every trace line is one of the search's PCI BIOS calls: the installation
// check (B101h) or find device (B102h); no configuration access, no mapping.
void expectOnlyTheSearch(const std::string& trace) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < trace.size(); at = trace.find('\n', at) + 1) {
        const std::string line = trace.substr(at, trace.find('\n', at) - at);
        EXPECT_TRUE(line.find(" bios    ax=b101 ") != std::string::npos ||
                    line.find(" bios    ax=b102 ") != std::string::npos)
            << line;
        ++lines;
        if (trace.find('\n', at) == std::string::npos) break;
    }
    EXPECT_GT(lines, 0u) << "the cards were searched";
}

TEST(CardChoice, TwoCardsAndNoDeviceNumberEndTheRunBeforeTheImageIsRead) {
    const struct {
        std::vector<std::string> arguments;
        std::string out;  // after the banner
    } cases[] = {
        {{"missing.rom"}, ""},  // not even read: no "Reading file"
        {{samplePath("corvanta-ka-v1.1.rom")}, ""},
        {{"-a", "-s0x1234", "-v2", samplePath("corvanta-ka-v1.1.rom")}, "SubSystem Vendor ID = 0x1234\n"},
        {{"-r", "-&", samplePath("corvanta-lw-v2.0.rom")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const std::string dir = makeTempDir();
        std::vector<std::string> arguments{"--machine", kTwoCards, "--trace", dir + "/trace.txt", "--report",
                                           dir + "/report.json", "--"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SimRun r = runRomsmithSim(arguments);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, kBanner + c.out);
        EXPECT_EQ(r.err, kUnchosen + "FINISHED\n");
        expectOnlyTheSearch(readText(dir + "/trace.txt"));
        const std::string report = readText(dir + "/report.json");
        EXPECT_NE(report.find("\"outcome\": \"usage\""), std::string::npos) << report;
        EXPECT_NE(report.find("\"eprom_stores\": 0,"), std::string::npos) << report;
    }
}

TEST(CardChoice, ADeviceNumberOrASingleCardIsWrittenAsBefore) {
    const std::string ka = samplePath("corvanta-ka-v1.1.rom");
    const struct {
        std::vector<std::string> arguments;  // runner options, then the program's
        const char* card;                    // the line that names the card written
    } cases[] = {
        {{"--machine", kTwoCards, "--", "-d0", ka}, "EPROM of card 0 at 01:00.0 (Corvanta KA, 7a7a:0042)"},
        {{"--machine", kTwoCards, "--", "-d1", "-&", ka}, "EPROM of card 1 at 02:00.0 (Corvanta LA, 7a7a:0044)"},
        {{"--", ka}, "EPROM of card 0 at 01:00.0 (Corvanta KA, 7a7a:0042)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        SimRun r = runRomsmithSim(c.arguments);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("romsmith: writing the AT29C512 ") + c.card), std::string::npos) << r.err;
    }
}

// The KA sample made for the Corvanta LA (7A7A:0044), the second card of
// kTwoCards, its checksum kept.
std::string laImage(const std::string& dir) {
    std::vector<std::uint8_t> image = sample("corvanta-ka-v1.1.rom");
    image[IMAGE_PCI_DEVICE_OFFSET] = 0x44;
    image[IMAGE_CHECKSUM_OFFSET] = static_cast<std::uint8_t>(image[IMAGE_CHECKSUM_OFFSET] - 2);
    const std::string path = programPath(dir) + "/la.rom";
    writeBytes(path, image);
    return path;
}

// Each device of a runner's report: its slot, its EPROM stores and pages
// programmed (- for a function without a flash), and whether its
// configuration ended as it began.
std::string devicesOfReport(const std::string& report) {
    return pythonOnJson(report,
                        "for x in d['devices']: print(x['slot'], x.get('eprom_stores', '-'), "
                        "x.get('pages_programmed', '-'), 'same' if x['config_before'] == x['config_after'] "
                        "else 'changed')");
}

TEST(CardChoice, SlotWritesTheCardAtThatAddressAndNothingElse) {
    if (!python3Available()) GTEST_SKIP() << "python3 is needed to read the report";
    const std::string dir = makeTempDir();
    const std::string image = laImage(dir);
    for (const std::vector<std::string>& slot : std::vector<std::vector<std::string>>{
             {"--slot", "02:00.0"}, {"--slot=0000:02:00.0"}, {"--slot", "02:00.0", "-d1"}}) {
        SCOPED_TRACE(testing::PrintToString(slot));
        std::vector<std::string> arguments{"--machine", kTwoCards, "--report", dir + "/report.json", "--trace",
                                           dir + "/trace.txt", "--"};
        arguments.insert(arguments.end(), slot.begin(), slot.end());
        arguments.push_back(image);
        std::filesystem::remove(dir + "/trace.txt");
        SimRun r = runRomsmithSim(arguments);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.err.find("romsmith: writing the AT29C512 EPROM of card 1 at 02:00.0 (Corvanta LA, "), std::string::npos)
            << r.err;
        const std::string report = readText(dir + "/report.json");
        const std::string devices = devicesOfReport(report);
        const std::size_t written = devices.find("02:00.0 ");
        EXPECT_EQ(devices.substr(0, written), "01:00.0 0 0 same\n01:00.1 - - same\n") << devices;
        EXPECT_NE(devices.find(" 256 same\n", written), std::string::npos) << "every page of 02:00.0: " << devices;
        EXPECT_EQ(pythonOnJson(report, "print(d['card']['slot'], d['card']['index'])"), "02:00.0 1\n");
        // No configuration access reaches bus 1: PCI BIOS calls B108h to B10Dh
        // name the function in BX.
        const std::string trace = readText(dir + "/trace.txt");
        for (const char* call : {"b108", "b109", "b10a", "b10b", "b10c", "b10d"}) {
            const std::string mark = std::string(" bios    ax=") + call + " ";
            for (std::size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
                const std::string line = trace.substr(at, trace.find('\n', at) - at);
                EXPECT_EQ(line.find("in[eax=0000" + std::string(call) + " ebx=000001"), std::string::npos) << line;
            }
        }
    }
}

// Every way of not naming one card, or naming none, ends with status 2
// before anything but the search: no configuration access, no file written.
TEST(CardChoice, NoCardIsGuessedOrTakenFromAnEmptySlot) {
    const std::string dir = makeTempDir();
    const std::string image = laImage(dir);
    const std::string saved = dir + "/saved.rom";
    const std::string cards = "-d0 01:00.0 (Corvanta KA), -d1 02:00.0 (Corvanta LA)";
    const std::string unchosen = "romsmith: 2 supported cards found and no -d or --slot to say which one to ";
    const std::string choose = "; give its -d number or --slot (romsmith --list shows them); nothing was read or "
                               "written\n";
    const std::string empty = "; the supported cards: " + cards + "; nothing was read or written\n";
    const struct {
        std::vector<std::string> arguments;  // the program's
        std::string err;
    } cases[] = {
        {{"--save", saved}, unchosen + "save: " + cards + choose},
        {{"--save", saved, "--slot", "03:00.0"}, "romsmith: no supported card at --slot 03:00.0" + empty},
        {{"--verify", image}, unchosen + "write: " + cards + choose + "FINISHED\n"},
        {{"--dry-run", image}, unchosen + "write: " + cards + choose + "FINISHED\n"},
        {{"--slot", "03:00.0", image}, "romsmith: no supported card at --slot 03:00.0" + empty + "FINISHED\n"},
        // The companion chip at 01:00.1 is no card.
        {{"--slot", "1:0.1", image}, "romsmith: no supported card at --slot 01:00.1" + empty + "FINISHED\n"},
        {{"--slot", "03:00.0", "--list"}, "romsmith: no supported card at --slot 03:00.0" + empty},
        {{"-d0", "--slot", "02:00.0", image},
         "romsmith: -d0 and --slot 02:00.0 name two cards (--slot 02:00.0 is card 1); give one of them, or both "
         "for the same card; nothing was read or written\nFINISHED\n"},
        {{"--slot", "02:00.0", "-d0", "--save", saved},
         "romsmith: -d0 and --slot 02:00.0 name two cards (--slot 02:00.0 is card 1); give one of them, or both "
         "for the same card; nothing was read or written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> arguments{"--machine", kTwoCards, "--trace", dir + "/trace.txt", "--"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SimRun r = runRomsmithSim(arguments);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.err, c.err);
        expectOnlyTheSearch(readText(dir + "/trace.txt"));
        EXPECT_FALSE(std::filesystem::exists(saved));
    }
}

// --slot with a command: --list lists that card alone, --save saves it,
// --verify and --dry-run compare it.
TEST(CardChoice, SlotChoosesTheCardOfAListOrASave) {
    const std::string dir = makeTempDir();
    SimRun listed = runRomsmithSim({"--machine", kTwoCards, "--", "--slot", "02:00.0", "--list"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_EQ(listed.out.rfind("1  02:00.0  Corvanta LA  7a7a:0044  ", 0), 0u) << listed.out;
    EXPECT_EQ(listed.out.find('\n'), listed.out.size() - 1) << "one card: " << listed.out;
    const std::string saved = dir + "/saved.rom";
    const std::string eprom = dir + "/eprom.bin";
    SimRun save = runRomsmithSim({"--machine", kTwoCards, "--save-eprom", eprom, "--slot", "02:00.0", "--save", saved});
    EXPECT_EQ(save.exitStatus, 0) << save.err;
    EXPECT_EQ(save.err.rfind("romsmith: the EPROM of card 1 (02:00.0, 7a7a:0044) saved to " + saved, 0), 0u)
        << save.err;
    EXPECT_EQ(readBytes(saved), readBytes(eprom)) << "the saved file is that card's EPROM";

    // --verify and --dry-run compare the card at the slot (its EPROM is blank).
    const std::string image = laImage(dir);
    SimRun verified = runRomsmithSim({"--machine", kTwoCards, "--verify", "--slot", "02:00.0", image});
    EXPECT_EQ(verified.exitStatus, 1) << verified.err;
    EXPECT_NE(verified.err.find("romsmith: 256 of 256 pages of the EPROM differ from the image"), std::string::npos)
        << verified.err;
    SimRun rehearsed = runRomsmithSim({"--machine", kTwoCards, "--dry-run", "--", "--slot=02:00.0", image});
    EXPECT_EQ(rehearsed.exitStatus, 0) << rehearsed.err;
    EXPECT_NE(rehearsed.err.find("romsmith: dry run: 256 of 256 pages would be written"), std::string::npos)
        << rehearsed.err;
}

// Ten cards: -d reaches the first eight; the list, and the line of a run that
// names no card, say that the ninth and tenth are chosen by --slot, which
// writes them.
TEST(CardChoice, CardsBeyondTheEighthAreReachedBySlot) {
    const std::string dir = makeTempDir();
    const std::string machine = dir + "/ten.toml";
    {
        std::ofstream toml(machine);
        toml << "[bios]\nlast_bus = 10\n";
        for (unsigned bus = 1; bus <= 10; ++bus) {
            char device[512];
            std::snprintf(device, sizeof device,
                          "\n[[device]]\nslot = \"%02x:00.0\"\nvendor = 0x7A7A\ndevice_id = 0x0042\ncommand = 0x0003\n"
                          "bars = [0x%08X, 0x%08X, 0x%08X, 0x%08X, 0x%08X]\n",
                          bus, 0xD0000000u + bus * 0x100000u, 0x40000008u + bus * 0x4000000u,
                          0x42000008u + bus * 0x4000000u, 0xD0020000u + bus * 0x100000u,
                          0xD0040000u + bus * 0x100000u);
            toml << device;
        }
    }
    SimRun listed = runRomsmithSim({"--machine", machine, "--list"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("\n7  08:00.0  Corvanta KA  "), std::string::npos) << listed.out;
    for (const std::string slot : {"09:00.0", "0a:00.0"}) {
        const std::size_t line = listed.out.find("\n-  " + slot + "  Corvanta KA  ");
        ASSERT_NE(line, std::string::npos) << listed.out;
        const std::string end = "  writable  (no -d number: choose it with --slot " + slot + ")\n";
        EXPECT_EQ(listed.out.substr(listed.out.find('\n', line + 1) + 1 - end.size(), end.size()), end);
    }

    const std::string image = samplePath("corvanta-ka-v1.1.rom");
    SimRun unchosen = runRomsmithSim({"--machine", machine, "--", image});
    EXPECT_EQ(unchosen.exitStatus, 2);
    EXPECT_NE(unchosen.err.find(", -d7 08:00.0 (Corvanta KA), --slot 09:00.0 (Corvanta KA), --slot 0a:00.0 "
                                "(Corvanta KA); give its -d number or --slot"),
              std::string::npos)
        << unchosen.err;
    EXPECT_EQ(unchosen.err.find("-d8"), std::string::npos) << "no -d number that -d refuses";

    SimRun written = runRomsmithSim({"--machine", machine, "--report", dir + "/report.json", "--", "--slot",
                                     "0a:00.0", image});
    EXPECT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_NE(written.err.find("romsmith: writing the AT29C512 EPROM of card 9 at 0a:00.0 "), std::string::npos)
        << written.err;
    if (python3Available()) {
        EXPECT_EQ(pythonOnJson(readText(dir + "/report.json"),
                               "print(' '.join(x['slot'] for x in d['devices'] if x['pages_programmed']))"),
                  "0a:00.0\n");
    }
}

// An older BIOS, or the same, is written all the same (it is often what the
// user wants), with a line that says so; a newer one without.
TEST(CardChoice, AWriteSaysWhenItGoesBackToAnOlderOrTheSameVersion) {
    const std::string dir = makeTempDir();
    const std::string v10 = programPath(dir) + "/v1.0.rom";
    const std::string v11Eprom = dir + "/v1.1-eprom.bin";
    // The built-in card's own BIOS (1.0) as an image, and an EPROM holding 1.1.
    ASSERT_EQ(runRomsmithSim({"--save", v10}).exitStatus, 0);
    ASSERT_EQ(runRomsmithSim({"--save-eprom", v11Eprom, "--", samplePath("corvanta-ka-v1.1.rom")}).exitStatus, 0);
    const std::string older =
        "romsmith: the image's BIOS 1.0 is older than the card's 1.1; it is written all the same\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string line;  // "" when none
    } cases[] = {
        {"older", {"--eprom", v11Eprom, "--", v10}, older},
        {"older, silent", {"--eprom", v11Eprom, "--", "-v0", v10}, older},
        {"the same", {"--eprom", v11Eprom, "--", samplePath("corvanta-ka-v1.1.rom")},
         "romsmith: the image's BIOS 1.1 is the version the card holds already; it is written all the same\n"},
        {"the same, silent", {"--eprom", v11Eprom, "--", "-v0", samplePath("corvanta-ka-v1.1.rom")}, ""},
        {"newer", {"--", samplePath("corvanta-ka-v1.1.rom")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun r = runRomsmithSim(c.arguments);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const bool said = r.err.find("romsmith: the image's BIOS") != std::string::npos;
        EXPECT_EQ(said, !c.line.empty()) << r.err;
        if (!c.line.empty()) {
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        }
    }
}

}  // namespace
