// romsmith-sim's own options: help, its refusals (status 2, program not run),
// and the files it writes after a run.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "run_fixture.h"
#include "eprom/part_identification.h"
#include "support/capture.h"

namespace {

struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;  // %dir stands for a temporary directory
    std::string errContains;
};

TEST(RunnerOptions, RefusalsEndWithStatusTwoBeforeTheProgramRuns) {
    std::string dir = makeTempDir();
    // The misspelt key stands on the third line, so the refusal must point at bad.toml:3.
    std::ofstream(dir + "/bad.toml") << "[bios]\nlast_bus = 1\nlastbus = 2\n";
    // One byte more than the 65536 the EPROM file may hold.
    std::ofstream(dir + "/big.bin") << std::string(65537, '\xFF');
    const RefusalCase cases[] = {
        {"unknown option", {"--verbose", "x.rom"}, "romsmith-sim: unknown option --verbose"},
        {"option without its file", {"--machine"}, "romsmith-sim: option --machine needs a file name"},
        {"missing machine file", {"--machine", "%dir/none.toml", "x.rom"}, "none.toml"},
        {"malformed machine file", {"--machine", "%dir/bad.toml", "x.rom"}, "bad.toml:3"},
        {"unreadable EPROM file", {"--eprom", "%dir/none.bin", "x.rom"}, "romsmith-sim: cannot read"},
        {"EPROM file too big", {"--eprom", "%dir/big.bin", "x.rom"}, "holds more than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        for (const auto& a : c.arguments) arguments.push_back(withDir(a, dir));
        SimRun r = runRomsmithSim(arguments);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "") << "the program must not run: no banner";
        EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.err;
        // The first newline must also be the last character. For an empty err both sides would be
        // npos and agree; the search above has already ruled that out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    }
}

// A file that cannot be written after the run, although its place passed the
// checks (here past the file size limit, ulimit -f), fails with its reason
// and leaves no part of itself; the run's status stands, but for a write that
// succeeded, which ends with 1: never the usage error 2, which would say that
// nothing was done to the card.
TEST(RunnerOptions, AnAfterRunFileThatCannotBeWrittenKeepsTheRunsStatus) {
    for (const char* option : {"--trace", "--report", "--save-eprom"}) {
        SCOPED_TRACE(option);
        const std::string dir = makeTempDir();
        const SimRun r = runBinaryIn({1024}, ROMSMITH_SIM_BINARY,
                                     {option, dir + "/out", "--", "-v0", "-a", samplePath("corvanta-ka-v1.1.rom")});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.signal, 0) << "SIGXFSZ must not end the process";
        EXPECT_NE(r.err.find("romsmith-sim: cannot write " + dir + "/out: File too large\n"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no part of the file, no temporary file";
    }
    // A run that failed keeps its own status.
    const std::string dir = makeTempDir();
    const SimRun failed = runBinaryIn({1024}, ROMSMITH_SIM_BINARY,
                                      {"--trace", dir + "/out", "--", "-v0", samplePath("corvanta-ka-bad-checksum.rom")});
    EXPECT_EQ(failed.exitStatus, 1) << failed.err;
    EXPECT_NE(failed.err.find("romsmith-sim: cannot write " + dir + "/out: File too large\n"), std::string::npos);
}

// The same --help is tried on both sides of the "--": before it the runner answers with status 0,
// after it the program refuses it with status 2.
TEST(RunnerOptions, HelpAndArgumentHandOver) {
    SimRun help = runRomsmithSim({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("Usage: romsmith-sim"), std::string::npos);

    // After "--" even a runner-like option goes to the program, which refuses it.
    SimRun handedOver = runRomsmithSim({"--", "--help"});
    EXPECT_EQ(handedOver.exitStatus, 2);
    EXPECT_EQ(handedOver.out, kBanner);
    // rfind from position 0 can match only at the start, which makes this a prefix check; the text
    // that follows is not compared.
    EXPECT_EQ(handedOver.err.rfind("Bad option \"--help\".  Try using...\n\n", 0), 0u);
}

TEST(RunnerOptions, ReportIsJsonWithEveryDeviceAndTheCardsCounters) {
    CardRun r = runOnCard(defaultEprom(), {"-a", samplePath("corvanta-ka-v1.1.rom")});
    ASSERT_FALSE(r.report.empty());
    EXPECT_EQ(r.reportNumber("pages_programmed"), 256u);
    // Each page costs 3 + 128 = 131 stores, so 256 pages make 33536, on top of the stores of the
    // product ID probe.
    EXPECT_EQ(r.reportNumber("eprom_stores"), PRODUCT_ID_PROBE_STORES + 256u * (3 + 128));
    EXPECT_EQ(r.reportNumber("page_loads_cut_short"), 0u);
    EXPECT_GE(r.reportNumber("virtual_time_us"), 256u * 10000) << "each page's write cycle is 10 ms";
    EXPECT_NE(r.report.find("\"slot\": \"00:00.0\""), std::string::npos);
    // Vendor 0x7A7A is the low half and device 0x0042 the high half, so this also checks the byte
    // order used by dwordFromHex.
    EXPECT_EQ(r.configAfter(0x00), 0x00427A7Au);
    // Without python3 the JSON check is left out and the test can still pass.
    if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
        std::string path = makeTempDir() + "/report.json";
        std::ofstream(path) << r.report;
        EXPECT_EQ(std::system(("python3 -m json.tool " + path + " >/dev/null").c_str()), 0) << "valid JSON";
    }
}

TEST(RunnerOptions, TraceRecordsEveryHostCallInOrder) {
    std::string dir = makeTempDir();
    SimRun r = runRomsmithSim({"--trace", dir + "/trace.txt", "--report", dir + "/report.json", "--", "-v0",
                               samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "\nFINISHED\n" + kLastWordWritten) << "the runner prints nothing of its own but the last word";
    std::ifstream trace(dir + "/trace.txt");
    std::string line, first;
    std::size_t maps = 0, stores = 0;
    while (std::getline(trace, line)) {
        if (first.empty()) first = line;
        maps += line.find(" map ") != std::string::npos;
        stores += line.find(" write8 ") != std::string::npos;
    }
    EXPECT_NE(first.find("ax=b101"), std::string::npos) << "the installation check comes first";
    EXPECT_EQ(maps, 2u) << "the control registers and the EPROM window";
    CardRun forCounters;
    forCounters.report = readText(dir + "/report.json");
    EXPECT_EQ(stores, forCounters.reportNumber("eprom_stores"));
    EXPECT_GT(stores, 0u);
}

}  // namespace
