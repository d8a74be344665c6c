// --verify and --dry-run through the real romsmith-sim: the image personalised
// as a write would, the pages compared, nothing stored and every register of
// every device put back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "support/capture.h"
#include "support/python_json.h"

namespace {

namespace fs = std::filesystem;

// The report's run members and whether every device's configuration is as
// it was, as python3 reads them.
std::string reportSummary(const std::string& report) {
    // Python's print joins the values with spaces and ends the line, so a run with two differing
    // pages gives "differs 1 [0, 128] 0 None True 0". None is a JSON null, and devices without
    // eprom_stores count as 0 in the sum.
    return pythonOnJson(report,
                        "print(d['outcome'], d['exit_status'], d['differing_offsets'], d['pages_written'],\n"
                        "      d['bios_after'], all(x['config_before'] == x['config_after'] for x in d['devices']),\n"
                        "      sum(x.get('eprom_stores', 0) for x in d['devices']))");
}

// Does a real write to a default EPROM and returns the resulting contents, which the tests use as
// the EPROM already in place. The run's exit status is not looked at here, so a failed write shows
// up only in the cases built on it.
std::vector<std::uint8_t> written(const std::vector<std::string>& arguments) {
    return runOnCard(defaultEprom(), arguments).epromAfter;
}

TEST(Verify, ComparesTheImageAsAWriteWouldPersonaliseIt) {
    // The report is checked through python3 in each case, so without it the whole test is skipped.
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    const std::string v11 = samplePath("corvanta-ka-v1.1.rom");
    const std::string shortImage = samplePath("corvanta-ka-v1.1-short.rom");
    const std::vector<std::uint8_t> afterWrite = written({v11});
    // This EPROM carries IDs given by option. It tells a verify that keeps the IDs in place from
    // one that compares against the image's own or against newly given ones.
    const std::vector<std::uint8_t> afterIds = written({"-s0x1234", "-b0x0007", v11});
    const std::vector<std::uint8_t> afterShort = written({shortImage});
    // Equal pages go with status 0 and "unchanged", differing ones with status 1 and "differs".
    // Offsets are page starts in steps of 128 bytes, so the 256 pages cover 32 KB and [0, 128]
    // names the first two. The text gives the same offsets in hexadecimal, the report in decimal,
    // and both have to be kept in step when a case changes.
    const struct {
        const char* name;
        std::vector<std::uint8_t> eprom;
        std::vector<std::string> arguments;
        int status;
        std::string line;     // the romsmith: line of the outcome
        std::string summary;  // of the report
    } cases[] = {
        {"after the write", afterWrite, {"--verify", v11}, 0,
         "romsmith: verified: all 256 pages of the EPROM equal the image\n",
         "unchanged 0 [] 0 None True 0\n"},
        {"another EPROM", defaultEprom(), {"--verify", v11}, 1,
         "romsmith: 2 of 256 pages of the EPROM differ from the image at 0x0000, 0x0080; nothing was written\n",
         "differs 1 [0, 128] 0 None True 0\n"},
        // The board's IDs come from the valid BIOS in place, as in a write.
        {"the board's IDs kept", afterIds, {"--verify", v11}, 0,
         "romsmith: verified: all 256 pages of the EPROM equal the image\n", "unchanged 0 [] 0 None True 0\n"},
        {"other IDs given", afterIds, {"--verify", "-s0x4321", v11}, 1,
         "romsmith: 1 of 256 pages of the EPROM differ from the image at 0x0000; nothing was written\n",
         "differs 1 [0] 0 None True 0\n"},
        // A short image is extended to 32 KB with the pad byte, as a write extends it.
        {"a short image", afterShort, {"--verify", shortImage}, 0,
         "romsmith: verified: all 256 pages of the EPROM equal the image\n", "unchanged 0 [] 0 None True 0\n"},
        {"silent and equal", afterWrite, {"--verify", "-v0", v11}, 0, "", "unchanged 0 [] 0 None True 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardRun r = runOnCard(c.eprom, c.arguments);
        EXPECT_EQ(r.run.exitStatus, c.status) << r.run.err;
        // The case's EPROM is both the input and the expected result, so a single changed byte
        // fails here, whether or not the pages were equal.
        EXPECT_EQ(r.epromAfter, c.eprom) << "nothing written";
        EXPECT_EQ(r.run.err.find("Updating BIOS"), std::string::npos);
        EXPECT_EQ(r.run.err.find("romsmith: writing"), std::string::npos) << r.run.err;
        // The silent case needs an exact comparison: searching for an empty line plus "FINISHED"
        // would also succeed after unwanted output.
        if (c.line.empty()) {
            EXPECT_EQ(r.run.err, "FINISHED\n");
        } else {
            // Searching for the line and "FINISHED" as one string also shows that nothing is
            // printed between them.
            EXPECT_NE(r.run.err.find(c.line + "FINISHED\n"), std::string::npos) << r.run.err;
        }
        EXPECT_EQ(reportSummary(r.report), c.summary) << r.report;
    }
}

TEST(DryRun, GoesThroughTheRunAndShowsThePagesItWouldWrite) {
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    const std::string v11 = samplePath("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> afterWrite = written({v11});
    const std::string header =
        "romsmith: dry run: the flash part asked its product ID (command stores only, no data), the pages compared "
        "as the write would take them, nothing written ('.' = unchanged  'W' = would be written)\n";
    const struct {
        const char* name;
        std::vector<std::uint8_t> eprom;
        std::vector<std::string> arguments;
        std::string marks;
        std::string line;
        std::string summary;
    } cases[] = {
        {"two pages differ", defaultEprom(), {"--dry-run", v11}, "WW" + std::string(254, '.'),
         "romsmith: dry run: 2 of 256 pages would be written at 0x0000, 0x0080; no data was stored and no backup "
         "kept\n",
         "would-write 0 [0, 128] 0 None True 7\n"},
        {"none differs", afterWrite, {"--dry-run", v11}, std::string(256, '.'),
         "romsmith: dry run: 0 of 256 pages would be written; no data was stored and no backup kept\n",
         "unchanged 0 [] 0 None True 7\n"},
        {"-a writes every page", afterWrite, {"--dry-run", "-a", v11}, std::string(256, 'W'),
         "romsmith: dry run: 256 of 256 pages would be written at 0x0000, 0x0080, 0x0100, 0x0180, 0x0200, 0x0280, "
         "0x0300, 0x0380 and 248 more; no data was stored and no backup kept\n",
         "would-write 0 [" + [] {
             std::string offsets;
             for (int page = 0; page < 256; ++page) offsets += (page ? ", " : "") + std::to_string(page * 128);
             return offsets;
         }() + "] 0 None True 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string backups = makeTempDir() + "/backups";
        std::vector<std::string> arguments{"--backup-dir", backups};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CardRun r = runOnCard(c.eprom, arguments);
        EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
        EXPECT_EQ(r.epromAfter, c.eprom) << "no data stored";
        EXPECT_NE(r.run.err.find(header + c.marks + "\n" + c.line + "FINISHED\n"), std::string::npos) << r.run.err;
        EXPECT_EQ(r.run.err.find("romsmith: writing"), std::string::npos) << r.run.err;
        EXPECT_NE(r.run.out.find("New BIOS version     = 1.1\n"), std::string::npos) << "the run up to the walk";
        EXPECT_FALSE(fs::exists(backups) && !fs::is_empty(backups)) << "no backup kept";
        EXPECT_EQ(reportSummary(r.report), c.summary) << r.report;
    }
}

// The checks of a write hold in a dry run too: it fails where the write would.
TEST(DryRun, FailsWhereTheWriteWould) {
    // An image for another card has to be refused with status 1 and the EPROM left as it was.
    // Comparing with a second defaultEprom() relies on it returning the same bytes at each call.
    CardRun other = runOnCard(defaultEprom(), {"--dry-run", samplePath("corvanta-lw-v2.0.rom")});
    EXPECT_EQ(other.run.exitStatus, 1);
    EXPECT_NE(other.run.err.find("Incorrect BIOS for this card.\n"), std::string::npos) << other.run.err;
    EXPECT_EQ(other.epromAfter, defaultEprom());
    // Two supported cards without -d end the run with status 2, not the 1 of a wrong image. The
    // machine comes from a description in the source tree, and --machine stands first because the
    // simulator's own options precede the program's.
    SimRun twoCards = runRomsmithSim({"--machine", std::string(ROMSMITH_SOURCE_DIR) +
                                                       "/examples/machines/card-with-companion.toml",
                                      "--dry-run", samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(twoCards.exitStatus, 2);
    EXPECT_NE(twoCards.err.find("romsmith: 2 supported cards found and no -d"), std::string::npos) << twoCards.err;
}

// A dry run asks the part for its product ID and predicts its write as the
// part takes it: the pages the write then programs and the sectors it
// erases, on a page part, on a sector part (whose changed 4 KB sector is
// erased and programmed whole) and with -a; on a part the table does not
// know it refuses as the write does, with the same line and status.
TEST(DryRun, PredictsTheWriteOnTheSameEprom) {
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    const std::string v11 = samplePath("corvanta-ka-v1.1.rom");
    const std::string defaultMachine = readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml");
    const auto withFlash = [&](const std::string& keys) { return defaultMachine + "\n[device.flash]\n" + keys; };
    const struct {
        const char* name;
        std::string machine;
        std::vector<std::string> options;
    } cases[] = {
        {"page part", "", {}},
        {"page part, -a", "", {"-a"}},
        {"sector part", withFlash("part = \"SST39SF010A\"\n"), {}},
        {"sector part, -a", withFlash("part = \"SST39SF010A\"\n"), {"-a"}},
        {"unknown part", withFlash("manufacturer_code = 0x12\ndevice_code = 0x34\n"), {}},
    };
    const std::string summary =
        "print(d['exit_status'], d['pages_written'] if d['outcome'] != 'would-write' else len(d['differing_offsets']),"
        " d['sectors_erased'])";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> dryArguments{"--dry-run"};
        dryArguments.insert(dryArguments.end(), c.options.begin(), c.options.end());
        dryArguments.push_back(v11);
        std::vector<std::string> writeArguments = c.options;
        writeArguments.push_back(v11);
        CardRun dry = runOnCard(defaultEprom(), dryArguments, c.machine);
        CardRun write = runOnCard(defaultEprom(), writeArguments, c.machine);
        EXPECT_EQ(dry.epromAfter, defaultEprom()) << "no data stored";
        EXPECT_EQ(pythonOnJson(dry.report, summary), pythonOnJson(write.report, summary))
            << dry.run.err << "\n" << write.run.err;
        const std::size_t refusal = write.run.err.find("romsmith: the flash part answers");
        if (std::string(c.name) == "unknown part") {
            ASSERT_NE(refusal, std::string::npos) << write.run.err;
            const std::string line = write.run.err.substr(refusal, write.run.err.find('\n', refusal) - refusal + 1);
            EXPECT_NE(dry.run.err.find(line), std::string::npos) << dry.run.err;
            EXPECT_EQ(dry.run.exitStatus, 1);
        } else {
            EXPECT_EQ(refusal, std::string::npos);
            EXPECT_GT(write.reportNumber("pages_written"), 0u);
        }
        if (std::string(c.name) == "sector part") {
            EXPECT_EQ(write.reportNumber("pages_written"), 32u) << "the one 4 KB sector, erased and written whole";
        }
    }
}

}  // namespace
