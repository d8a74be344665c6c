// --log FILE on romsmith-sim: the whole console of the run, byte for byte as
// `> FILE 2>&1` catches it, for every way a run ends.
#include <gtest/gtest.h>

#include <fstream>

#include "run_fixture.h"
#include "support/capture.h"

namespace {

std::string cutAfterThreePages(const std::string& dir) {
    std::ofstream(dir + "/cut.toml")
        << "[[device]]\nslot = \"01:00.0\"\nvendor = 0x7A7A\ndevice_id = 0x0042\ncommand = 0x0003\n"
           "bars = [0xF4000000, 0xE0000008, 0xE1000008, 0xF4020000, 0xF4040000]\nrom = 0xF4080000\n"
           "[device.flash]\npower_cut_after_pages = 3\n";
    return dir + "/cut.toml";
}

}  // namespace

TEST(ConsoleLogRun, TheLogIsTheConsoleAsTwoToOneShowsIt) {
    const std::string image = samplePath("corvanta-ka-v1.1.rom");
    const std::string faulty = std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/faulty-flash.toml";
    const struct {
        const char* name;
        std::vector<std::string> machine;  // the runner's options before --log
        std::vector<std::string> program;
        int status;
        const char* shows;  // a line the console holds
    } cases[] = {
        {"a write", {}, {"-a", image}, 0, "FINISHED\n"},
        {"a failed write", {"--machine", faulty}, {"-a", image}, 1, "romsmith: the EPROM was not written correctly"},
        {"a usage error", {}, {"-z"}, 2, "Bad option \"-z\"."},
        {"a power cut", {"--machine", "%cut"}, {"-a", image}, 3, "romsmith-sim: power cut after 3 programmed pages\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        std::vector<std::string> arguments;
        for (const std::string& option : c.machine) arguments.push_back(option == "%cut" ? cutAfterThreePages(dir) : option);
        arguments.insert(arguments.end(), {"--log", dir + "/run.log", "--"});
        arguments.insert(arguments.end(), c.program.begin(), c.program.end());
        const SimRun r = runBinary(ROMSMITH_SIM_BINARY, arguments, true);
        EXPECT_EQ(r.exitStatus, c.status) << r.out;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
        EXPECT_EQ(readText(dir + "/run.log"), r.out);
    }
}

// The log is one of the run's files, checked with the others before anything
// reaches a card: one that would overwrite the image is refused.
TEST(ConsoleLogRun, ALogOverTheImageIsRefusedBeforeAnything) {
    const std::string dir = makeTempDir();
    const std::vector<std::uint8_t> image = sample("corvanta-ka-v1.1.rom");
    writeBytes(dir + "/new.rom", image);
    const SimRun r = runRomsmithSim({"--log", dir + "/new.rom", "--", "-a", programPath(dir + "/new.rom")});
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("romsmith-sim: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Orvane Romsmith"), std::string::npos) << "the program did not run";
    EXPECT_EQ(readBytes(dir + "/new.rom"), image);
}
