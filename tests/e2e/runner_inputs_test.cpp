// What romsmith-sim reads and writes is checked for what it is before the
// program runs: a directory, an empty machine file or an endless device is a
// one-line refusal with status 2, and no read runs past what could be valid.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "run_fixture.h"
#include "support/capture.h"

namespace {

// Far below what an unbounded read of /dev/zero would take before it gave up.
constexpr std::size_t MEMORY_LIMIT = 512u << 20;

}  // namespace

TEST(RunnerInputs, EachUnusableFileIsRefusedInOneLine) {
    const std::string dir = makeTempDir();
    mkdir((dir + "/sub").c_str(), 0755);
    std::ofstream(dir + "/eprom-dir.toml") << "[[device]]\nslot = \"01:00.0\"\nkind = \"card\"\neprom = \"sub\"\n";
    std::ofstream(dir + "/config-zero.toml") << "[[device]]\nslot = \"01:00.0\"\nconfig = \"/dev/zero\"\n";
    std::ofstream(dir + "/eprom-zero.toml") << "[[device]]\nslot = \"01:00.0\"\nkind = \"card\"\neprom = \"/dev/zero\"\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string errContains;
    } cases[] = {
        {"EPROM file a directory", {"--eprom", "%dir/sub", "x.rom"}, "romsmith-sim: cannot read %dir/sub: it is a directory\n"},
        {"machine file a directory", {"--machine", "%dir/sub", "x.rom"}, "%dir/sub: cannot read the machine file: it is a directory\n"},
        {"machine file empty", {"--machine", "/dev/null", "x.rom"}, "/dev/null: the machine file is empty\n"},
        {"eprom key names a directory", {"--machine", "%dir/eprom-dir.toml", "x.rom"}, "eprom-dir.toml:4: device[0].eprom: cannot read \"%dir/sub\": it is a directory\n"},
        {"endless machine file", {"--machine", "/dev/zero", "x.rom"}, "/dev/zero: cannot read the machine file: it holds more than 16777216 bytes\n"},
        {"endless EPROM file", {"--eprom", "/dev/zero", "x.rom"}, "romsmith-sim: /dev/zero holds more than 65536 bytes\n"},
        {"endless dump", {"--machine", "%dir/config-zero.toml", "x.rom"}, "config-zero.toml:3: device[0].config: the file is longer than 16777216 bytes\n"},
        {"endless eprom key", {"--machine", "%dir/eprom-zero.toml", "x.rom"}, "eprom-zero.toml:4: device[0].eprom: the file is longer than 65536 bytes\n"},
        {"trace into a directory", {"--trace", "%dir/sub", "x.rom"}, "romsmith-sim: cannot write %dir/sub: it is a directory\n"},
        {"report into a directory", {"--report", "%dir/sub", "x.rom"}, "romsmith-sim: cannot write %dir/sub: it is a directory\n"},
        {"saved EPROM into a directory", {"--save-eprom", "%dir/sub", "x.rom"}, "romsmith-sim: cannot write %dir/sub: it is a directory\n"},
        {"trace in a missing directory", {"--trace", "%dir/none/trace.txt", "x.rom"}, "romsmith-sim: cannot write %dir/none/trace.txt: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        for (const auto& a : c.arguments) arguments.push_back(withDir(a, dir));
        const SimRun r = runRomsmithSimWithin(MEMORY_LIMIT, arguments);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "") << "the program must not run: no banner";
        EXPECT_NE(r.err.find(withDir(c.errContains, dir)), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    }
}

// --save-eprom writes the card the run opened, found on the machine (the card
// whose ROM decoder was switched on), not the first card.
TEST(RunnerInputs, TheSavedEpromIsTheOpenedCards) {
    const std::string dir = makeTempDir();
    std::ofstream(dir + "/two.toml")
        << "[bios]\nlast_bus = 2\n"
           "[[device]]\nslot = \"01:00.0\"\nvendor = 0x7A7A\ndevice_id = 0x0042\ncommand = 0x0003\n"
           "bars = [0xF4000000, 0xE0000008, 0xE1000008, 0xF4020000, 0xF4040000]\nrom = 0xF4080000\n"
           "[[device]]\nslot = \"02:00.0\"\nvendor = 0x7A7A\ndevice_id = 0x0042\ncommand = 0x0003\n"
           "bars = [0xF5000000, 0xE2000008, 0xE3000008, 0xF5020000, 0xF5040000]\nrom = 0xF5080000\n";
    for (const char* device : {"-d0", "-d1"}) {
        SCOPED_TRACE(device);
        const SimRun r = runRomsmithSim({"--machine", dir + "/two.toml", "--save-eprom", dir + "/saved.bin", "--",
                                         device, "-a", samplePath("corvanta-ka-v1.1.rom")});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const std::vector<std::uint8_t> saved = readBytes(dir + "/saved.bin");
        ASSERT_EQ(saved.size(), 65536u);
        // Both parts start blank; only the one the run wrote holds a BIOS.
        EXPECT_EQ(saved[0], 0x55) << "the blank card was saved";
        EXPECT_EQ(saved[1], 0xAA);
    }
}
