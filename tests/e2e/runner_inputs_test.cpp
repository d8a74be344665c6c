// What romsmith-sim reads and writes is checked for what it is before the
// program runs: a directory, a FIFO, a device or an empty machine file is a
// one-line refusal with status 2 (a FIFO without a writer is never waited
// on), and no read runs past what could be valid.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "run_fixture.h"
#include "support/capture.h"

namespace {

// Makes `path` (just created by `file`) `size` bytes long without writing them.
void truncate(std::ofstream&& file, const std::string& path, off_t size) {
    file.close();
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// Far below what an unbounded read of /dev/zero would take before it gave up.
constexpr std::size_t MEMORY_LIMIT = 512u << 20;

}  // namespace

TEST(RunnerInputs, EachUnusableFileIsRefusedInOneLine) {
    const std::string dir = makeTempDir();
    mkdir((dir + "/sub").c_str(), 0755);
    // Nobody writes into the FIFO: a reader that opened it would wait forever.
    mkfifo((dir + "/fifo").c_str(), 0600);
    // Sparse files one byte longer than any valid input: the read stops at the bound.
    truncate(std::ofstream(dir + "/long.toml"), dir + "/long.toml", (16u << 20) + 1);
    truncate(std::ofstream(dir + "/long.bin"), dir + "/long.bin", 65537);
    std::ofstream(dir + "/eprom-dir.toml") << "[[device]]\nslot = \"01:00.0\"\nkind = \"card\"\neprom = \"sub\"\n";
    std::ofstream(dir + "/config-long.toml") << "[[device]]\nslot = \"01:00.0\"\nconfig = \"long.toml\"\n";
    std::ofstream(dir + "/eprom-long.toml") << "[[device]]\nslot = \"01:00.0\"\nkind = \"card\"\neprom = \"long.bin\"\n";
    std::ofstream(dir + "/eprom-fifo.toml") << "[[device]]\nslot = \"01:00.0\"\nkind = \"card\"\neprom = \"fifo\"\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string errContains;
    } cases[] = {
        {"EPROM file a directory", {"--eprom", "%dir/sub", "x.rom"}, "romsmith-sim: cannot read %dir/sub: it is a directory\n"},
        {"EPROM file a FIFO", {"--eprom", "%dir/fifo", "x.rom"}, "romsmith-sim: cannot read %dir/fifo: it is a FIFO, not a regular file\n"},
        {"EPROM file a device", {"--eprom", "/dev/zero", "x.rom"}, "romsmith-sim: cannot read /dev/zero: it is a device, not a regular file\n"},
        {"machine file a directory", {"--machine", "%dir/sub", "x.rom"}, "%dir/sub: cannot read the machine file: it is a directory\n"},
        {"machine file a FIFO", {"--machine", "%dir/fifo", "x.rom"}, "%dir/fifo: cannot read the machine file: it is a FIFO, not a regular file\n"},
        {"machine file a device", {"--machine", "/dev/null", "x.rom"}, "/dev/null: cannot read the machine file: it is a device, not a regular file\n"},
        {"eprom key names a directory", {"--machine", "%dir/eprom-dir.toml", "x.rom"}, "eprom-dir.toml:4: device[0].eprom: cannot read \"%dir/sub\": it is a directory\n"},
        {"eprom key names a FIFO", {"--machine", "%dir/eprom-fifo.toml", "x.rom"}, "eprom-fifo.toml:4: device[0].eprom: cannot read \"%dir/fifo\": it is a FIFO, not a regular file\n"},
        {"long machine file", {"--machine", "%dir/long.toml", "x.rom"}, "%dir/long.toml: cannot read the machine file: it holds more than 16777216 bytes\n"},
        {"long EPROM file", {"--eprom", "%dir/long.bin", "x.rom"}, "romsmith-sim: %dir/long.bin holds more than 65536 bytes\n"},
        {"long dump", {"--machine", "%dir/config-long.toml", "x.rom"}, "config-long.toml:3: device[0].config: the file is longer than 16777216 bytes\n"},
        {"long eprom key", {"--machine", "%dir/eprom-long.toml", "x.rom"}, "eprom-long.toml:4: device[0].eprom: the file is longer than 65536 bytes\n"},
        {"trace into a directory", {"--trace", "%dir/sub", "x.rom"}, "romsmith-sim: cannot write %dir/sub: it is a directory\n"},
        {"report into a directory", {"--report", "%dir/sub", "x.rom"}, "romsmith-sim: cannot write %dir/sub: it is a directory\n"},
        {"report into a FIFO", {"--report", "%dir/fifo", "x.rom"}, "romsmith-sim: cannot write %dir/fifo: it is a FIFO, not a regular file\n"},
        {"saved EPROM into a device", {"--save-eprom", "/dev/full", "x.rom"}, "romsmith-sim: cannot write /dev/full: it is a device, not a regular file\n"},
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

// A table header a million levels deep (2 MB, within the size limit) would
// run the TOML library's recursion out of stack: it is refused with its line
// and status 2, as deeper arrays are.
TEST(RunnerInputs, ADeepTableHeaderIsRefusedWithItsLine) {
    const std::string dir = makeTempDir();
    std::string header = "[a";
    for (int i = 1; i < 1000000; ++i) header += ".a";
    std::ofstream(dir + "/dt.toml") << "# deep\n" << header << "]\n";
    const SimRun r = runRomsmithSim({"--machine", dir + "/dt.toml", "--", "x.rom"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "romsmith-sim: " + dir + "/dt.toml:2: a table header or dotted key of more than 256 levels\n");
}

// A forgotten file name, or one file named as an input and an output (or as
// two outputs), is refused before the program runs, in both programs, and
// nothing is written over the user's file.
TEST(RunnerInputs, PathsAreRefusedTogetherBeforeTheProgramRuns) {
    const std::string dir = makeTempDir();
    const std::string dump = dir + "/mydump.rom";
    writeBytes(dump, defaultEprom());
    const std::string image = programPath(samplePath("corvanta-ka-v1.1.rom"));
    const struct {
        const char* name;
        const char* binary;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {"a value that is the next option", ROMSMITH_SIM_BINARY, {"--trace", "--report", "%dir/r.json", "--", image},
         "romsmith-sim: option --trace needs a file name\n"},
        {"the EPROM given as the report", ROMSMITH_SIM_BINARY, {"--eprom", dump, "--report", dump, "--", image},
         "romsmith-sim: --report names the same file as --eprom (" + dump + "); name another file\n"},
        {"the image given as the trace", ROMSMITH_SIM_BINARY, {"--trace", image, "--", image},
         "romsmith-sim: --trace names the same file as the image file (" + image + "); name another file\n"},
        {"one file for two outputs", ROMSMITH_SIM_BINARY, {"--trace", "%dir/out", "--report", "%dir/./out", "--", image},
         "romsmith-sim: --report names the same file as --trace (%dir/./out); name another file\n"},
#ifdef ROMSMITH_BINARY
        {"romsmith: a report named like the next option", ROMSMITH_BINARY, {"--report", "--list"},
         "romsmith: option --report needs a value (see romsmith --help)\n"},
        {"romsmith: the image given as the report", ROMSMITH_BINARY, {"--report", dump, dump},
         "romsmith: --report names the same file as the image file (" + dump + "); name another file\n"},
        {"romsmith: a report in a missing folder", ROMSMITH_BINARY, {"--report", "%dir/none/r.json", image},
         "romsmith: cannot write %dir/none/r.json: No such file or directory\n"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        for (const auto& a : c.arguments) arguments.push_back(withDir(a, dir));
        const SimRun r = runBinary(c.binary, arguments);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "") << "nothing of the program ran";
        EXPECT_EQ(r.err, withDir(c.err, dir));
        EXPECT_EQ(readBytes(dump), defaultEprom()) << "the user's file is as it was";
        EXPECT_FALSE(std::filesystem::exists(dir + "/--report")) << "no file named after an option";
        EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
    }
}
