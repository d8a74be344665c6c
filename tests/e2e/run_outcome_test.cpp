// What a run tells its caller, through the real binaries: the exit status of
// each kind of ending, help and version, the refused device number that ends
// the run before the PCI BIOS is asked anything, absolute image paths, and a
// log of both streams in the order the lines were printed.
#include <gtest/gtest.h>

#include <fstream>

#include "app/version.h"
#include "expected_run.h"
#include "run_fixture.h"
#include "support/capture.h"
#include "support/program_texts.h"

namespace {

const std::string& kUsage = kHostUsageText;
const std::string kDeviceRefusal = "Number of devices = 0..7.\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct EndingCase {
    const char* name;
    std::vector<std::string> arguments;  // %bad: an image that fails its checksum
    int exitStatus;
    std::string out;
    std::string err;
};

// Endings that come before the program touches a PC, so the real romsmith
// can show them here too; both programs must print and end alike.
TEST(RunOutcome, EndingsBeforeThePcAreTheSameInBothPrograms) {
    const std::string bad = samplePath("corvanta-ka-bad-checksum.rom");
    const EndingCase cases[] = {
        {"-h", {"-h"}, 0, kBanner, kUsage},
        {"/?", {"/?"}, 0, kBanner, kUsage},
        {"bad option", {"-q", "x.rom"}, 2, kBanner, "Bad option \"-q\".  Try using...\n\n" + kUsage},
        {"unknown long option", {"--frobnicate"}, 2, kBanner, "Bad option \"--frobnicate\".  Try using...\n\n" + kUsage},
        {"misplaced argument", {"x.rom", "y.rom"}, 2, kBanner, "Bad argument \"x.rom\".  Try using...\n\n" + kUsage},
        {"device number 9", {"-d9", "x.rom"}, 2, kBanner + kDeviceRefusal, "FINISHED\n"},
        {"device number x", {"-dx", "x.rom"}, 2, kBanner + kDeviceRefusal, "FINISHED\n"},
        {"no file", {"-a"}, 2, kBanner, "No BIOS file specified.\nFINISHED\n"},
        {"missing file", {"none.rom"}, 1, kBanner,
         "Reading file 'none.rom'\nCannot open [none.rom]\nromsmith: cannot read 'none.rom': No such file or directory\n"
         "FINISHED\n"},
        {"empty file", {"/dev/null"}, 1, kBanner,
         "Reading file '/dev/null'\nromsmith: '/dev/null' is empty: it holds no BIOS image\nFINISHED\n"},
        {"refused clock", {"-m300", "-d0", "x.rom"}, 2, kBanner + "max clock is 255.\n", "FINISHED\n"},
        {"refused board ID", {"-b0x1z", "x.rom"}, 2, kBanner + "SubSystem Board ID = 0x0000\n", "FINISHED\n"},
        {"refused vendor ID", {"-s", "x.rom"}, 2, kBanner + "SubSystem Vendor ID = 0x0000\n", "FINISHED\n"},
        {"corrupt image", {"%bad"}, 1, kBanner,
         "Reading file '%bad'\nError: '%bad' is a corrupt BIOS image file.\nFINISHED\n"},
    };
    std::vector<std::string> binaries{ROMSMITH_SIM_BINARY};
#ifdef ROMSMITH_BINARY
    binaries.push_back(ROMSMITH_BINARY);
#endif
    for (const auto& binary : binaries) {
        for (const auto& c : cases) {
            SCOPED_TRACE(binary + ": " + c.name);
            std::vector<std::string> arguments{"--"};
            for (const auto& a : c.arguments) arguments.push_back(replaced(a, "%bad", bad));
            SimRun r = runBinary(binary, arguments);
            EXPECT_EQ(r.exitStatus, c.exitStatus);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, replaced(c.err, "%bad", bad));
        }
    }
}

// Every program answers --help and --version on standard output with status
// 0, and every one names the same version: the package's.
TEST(RunOutcome, HelpAndVersionOfEveryProgram) {
    EXPECT_STREQ(ROMSMITH_VERSION, ROMSMITH_PROJECT_VERSION);
    std::vector<std::pair<std::string, std::string>> binaries{{ROMSMITH_SIM_BINARY, "romsmith-sim"}};
#ifdef ROMSMITH_BINARY
    binaries.emplace_back(ROMSMITH_BINARY, "romsmith");
#endif
#ifdef ROMSMITH_IMAGE_BINARY
    binaries.emplace_back(ROMSMITH_IMAGE_BINARY, "romsmith-image");
#endif
#ifdef ROMSMITH_CARD_BINARY
    binaries.emplace_back(ROMSMITH_CARD_BINARY, "romsmith-card");
#endif
#ifdef ROMSMITH_BOOTDISK_BINARY
    binaries.emplace_back(ROMSMITH_BOOTDISK_BINARY, "romsmith-bootdisk");
#endif
    EXPECT_EQ(binaries.size(), 5u) << "a program of the package is not built";
    for (const auto& [binary, name] : binaries) {
        SCOPED_TRACE(name);
        SimRun help = runBinary(binary, {"--help"});
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_EQ(help.out.rfind("Usage: " + name + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << "the help names --version";
        EXPECT_EQ(help.err, "");
        SimRun version = runBinary(binary, {"--version"});
        EXPECT_EQ(version.exitStatus, 0);
        EXPECT_EQ(version.out, name + " " + ROMSMITH_VERSION + "\n");
        EXPECT_EQ(version.err, "");
    }
}

// -h is --help in the programs that are no romsmith; in romsmith and
// romsmith-sim it is the program's own usage, as it always was (status 0).
TEST(RunOutcome, DashHIsHelpInEveryProgram) {
    std::vector<std::string> helpers;
#ifdef ROMSMITH_IMAGE_BINARY
    helpers.push_back(ROMSMITH_IMAGE_BINARY);
#endif
#ifdef ROMSMITH_CARD_BINARY
    helpers.push_back(ROMSMITH_CARD_BINARY);
#endif
#ifdef ROMSMITH_BOOTDISK_BINARY
    helpers.push_back(ROMSMITH_BOOTDISK_BINARY);
#endif
    EXPECT_EQ(helpers.size(), 3u) << "a program of the package is not built";
    for (const std::string& binary : helpers) {
        SCOPED_TRACE(binary);
        const SimRun help = runBinary(binary, {"--help"});
        const SimRun h = runBinary(binary, {"-h"});
        EXPECT_EQ(h.exitStatus, 0) << h.err;
        EXPECT_EQ(h.out, help.out);
        EXPECT_EQ(h.err, "");
    }
    std::vector<std::string> romsmiths{ROMSMITH_SIM_BINARY};
#ifdef ROMSMITH_BINARY
    romsmiths.push_back(ROMSMITH_BINARY);
#endif
    for (const std::string& binary : romsmiths) {
        SCOPED_TRACE(binary);
        const SimRun h = runBinary(binary, {"-h"});
        EXPECT_EQ(h.exitStatus, 0);
        EXPECT_EQ(h.out, kBanner);
        EXPECT_EQ(h.err, kHostUsageText) << "the program's usage, then the line that points at --help";
    }
}

// The device number in force is refused: the run ends after the option
// messages, before the file is read and before any host call.
TEST(RunOutcome, RefusedValueEndsTheRunWithoutTouchingThePc) {
    const std::string good = samplePath("corvanta-ka-v1.1.rom");
    const std::string clock = "max clock is 255.\n";
    const struct {
        std::vector<std::string> arguments;
        std::string out;      // after the banner
        std::string refusal = "";  // the host's line before FINISHED, if any
    } cases[] = {
        {{"-d9", good}, kDeviceRefusal},
        {{"-dx", good}, kDeviceRefusal},
        {{"-d8", "-v2", good}, kDeviceRefusal},
        {{"-d", "", good}, kDeviceRefusal},
        {{"-a", "-d"}, kDeviceRefusal},
        {{"-d3", "-d-1", good}, kDeviceRefusal},
        {{"-d", good}, kDeviceRefusal},
        // A refused value followed by a good one is still refused.
        {{"-dx", "-d0", good}, kDeviceRefusal},
        {{"-d", "-m0x53", "-d0", good}, kDeviceRefusal},
        {{"-m300", good}, clock},
        {{"-m300", "-m83", good}, clock},
        {{"-mx", "-d0", good}, clock},
        {{"-s0x7A7Z", good}, "SubSystem Vendor ID = 0x0000\n"},
        {{"-b", good}, "SubSystem Board ID = 0x0000\n"},
        {{"-s0x7A7A", "-b1.0", good}, "SubSystem Vendor ID = 0x7a7a\nSubSystem Board ID = 0x0000\n"},
        // Wider than the image's 16-bit fields: refused, never cut to the low bits.
        {{"-b0x3ABCDE", good}, "SubSystem Board ID = 0x0000\n", "romsmith: -b 0x3ABCDE does not fit the 16-bit ID"},
        {{"-s99999999999999", good}, "SubSystem Vendor ID = 0x0000\n",
         "romsmith: -s 99999999999999 does not fit the 16-bit ID"},
        {{"-s0x7A7A", "-b0x10000", "-d0", good}, "SubSystem Vendor ID = 0x7a7a\nSubSystem Board ID = 0x0000\n",
         "romsmith: -b 0x10000 does not fit the 16-bit ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const std::string dir = makeTempDir();
        std::vector<std::string> all{"--trace", dir + "/trace.txt", "--save-eprom", dir + "/eprom.bin", "--report",
                                     dir + "/report.json", "--"};
        all.insert(all.end(), c.arguments.begin(), c.arguments.end());
        SimRun r = runRomsmithSim(all);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, kBanner + c.out);
        EXPECT_EQ(r.err, c.refusal.empty() ? "FINISHED\n" : c.refusal + ": give 0 to 0xFFFF\nFINISHED\n");
        EXPECT_TRUE(std::ifstream(dir + "/trace.txt").good()) << "the trace was written";
        EXPECT_EQ(readText(dir + "/trace.txt"), "") << "no PCI BIOS call, mapping or device access";
        EXPECT_EQ(readBytes(dir + "/eprom.bin"), defaultEprom()) << "the EPROM as it was";
        EXPECT_NE(readText(dir + "/report.json").find("\"outcome\": \"usage\""), std::string::npos);
    }
}

// An absolute path is the file: it names something that exists, or it holds
// a second '/'. Before, each of these was taken for an option.
TEST(RunOutcome, AbsolutePathsAreFileNames) {
    for (const std::string path : {"/home/u/new.rom", "/root/new.rom", "/dev/romsmith-none/new.rom", "/mnt/new.rom"}) {
        SCOPED_TRACE(path);
        CardRun r = runOnCard(defaultEprom(), {path});
        EXPECT_EQ(r.run.exitStatus, 1);
        EXPECT_EQ(r.run.out, kBanner) << "no option echo or refusal";
        EXPECT_EQ(r.run.err, "Reading file '" + path + "'\nCannot open [" + path + "]\nromsmith: cannot read '" + path +
                                 "': No such file or directory\nFINISHED\n");
    }
    // A real image named by its absolute path is written.
    std::string directory = makeTempDir();
    std::string absolute = directory + "/new.rom";
    writeBytes(absolute, sample("corvanta-ka-v1.1.rom"));
    CardRun written = runOnCard(defaultEprom(), {"-v0", absolute});
    EXPECT_EQ(written.run.exitStatus, 0);
    EXPECT_EQ(written.run.err, "\nFINISHED\n" + kLastWordWritten);
    EXPECT_GT(written.reportNumber("pages_programmed"), 0u);
}

// Standard output is line-buffered also into a file, so a log of both
// streams holds every line where it was printed.
TEST(RunOutcome, ARedirectedLogKeepsTheLinesInOrder) {
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const std::string eprom = makeTempDir() + "/eprom.bin";
    writeBytes(eprom, defaultEprom());
    SimRun log = runBinary(ROMSMITH_SIM_BINARY, {"--eprom", eprom, "--", "-s0x7A7A", path}, true);
    EXPECT_EQ(log.exitStatus, 0);
    const std::string lines[] = {kBanner, "SubSystem Vendor ID = 0x7a7a\n", "Reading file '" + path + "'\n",
                                 "Current BIOS version = 1.0\n", "New BIOS version     = 1.1\n", kFirstStoreLine,
                                 kHeader, "\nromsmith: 2 of 256 pages written", "\nFINISHED\n", kLastWordWritten};
    std::size_t at = 0;
    for (const auto& line : lines) {
        std::size_t found = log.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "'" << line << "' missing or out of order in:\n" << log.out;
        at = found + line.size();
    }
    EXPECT_EQ(log.out.rfind("FINISHED\n" + kLastWordWritten), log.out.size() - 9 - kLastWordWritten.size())
        << "the last word last";
}

}  // namespace
