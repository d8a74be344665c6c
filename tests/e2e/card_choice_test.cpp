// Which card a run writes, and what it says about the image it is given:
// with two supported cards and no -d nothing is guessed; a write that goes
// back to an older BIOS, or the same one, says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_fixture.h"
#include "support/capture.h"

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
        {{"--machine", kTwoCards, "--", "-d0", ka}, "EPROM of card 0 at 01:00.0 (Corvanta KA, PCI 7A7A:0042)"},
        {{"--machine", kTwoCards, "--", "-d1", "-&", ka}, "EPROM of card 1 at 02:00.0 (Corvanta LA, PCI 7A7A:0044)"},
        {{"--", ka}, "EPROM of card 0 at 01:00.0 (Corvanta KA, PCI 7A7A:0042)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        SimRun r = runRomsmithSim(c.arguments);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("romsmith: writing the AT29C512 ") + c.card), std::string::npos) << r.err;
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
