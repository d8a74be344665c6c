// romsmith-sim when the power fails mid-write: the runner's line on a line
// of its own, the files asked for written, status 3 — and the process ended
// there, the program's state abandoned (no exit handler, no leak report).
#include <gtest/gtest.h>

#include <fstream>

#include "run_fixture.h"
#include "support/capture.h"

namespace {

std::string machineCutAfter(unsigned pages) {
    return "[bios]\nlast_bus = 1\n[[device]]\nslot = \"01:00.0\"\nvendor = 0x7A7A\ndevice_id = 0x0042\n"
           "command = 0x0003\nbars = [0xF4000000, 0xE0000008, 0xE1000008, 0xF4020000, 0xF4040000]\n"
           "rom = 0xF4080000\n[device.flash]\npower_cut_after_pages = " +
           std::to_string(pages) + "\n";
}

}  // namespace

TEST(PowerCutRun, TheRunnerSaysSoOnALineOfItsOwnAndEndsWithStatusThree) {
    const struct {
        unsigned pages;
        std::string before;  // what the line follows
    } cases[] = {
        {1, "the write is done\n"},  // cut in the first page: no mark yet, no line open
        {3, "OO\n"},                // two marks on the open line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        const std::string dir = makeTempDir();
        std::ofstream(dir + "/cut.toml") << machineCutAfter(c.pages);
        const SimRun r = runRomsmithSim({"--machine", dir + "/cut.toml", "--save-eprom", dir + "/eprom.bin",
                                         "--report", dir + "/report.json", "--", "-a",
                                         samplePath("corvanta-ka-v1.1.rom")});
        EXPECT_EQ(r.exitStatus, 3) << r.err;
        const std::string line = "romsmith-sim: power cut after " + std::to_string(c.pages) + " programmed pages\n";
        EXPECT_NE(r.err.find(c.before + line), std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << "nothing after it: the process ended there";
        EXPECT_EQ(readBytes(dir + "/eprom.bin").size(), 65536u);
        // The page whose write cycle the cut came at the end of was written.
        const std::string report = readText(dir + "/report.json");
        EXPECT_NE(report.find("\"pages_programmed\": " + std::to_string(c.pages) + ","), std::string::npos) << report;
        EXPECT_NE(report.find("\"pages_written\": " + std::to_string(c.pages) + ","), std::string::npos) << report;
    }
}
