// What every program is given to read or write is looked at before anything
// is done, and refused in one line with status 2 when it cannot serve: an
// output that is a symbolic link (`--report /dev/stdout` would rename the
// new file over the system's link), a name longer than the system takes, a
// value that is the next option, an option given twice. A FIFO given as the
// image or the disk is refused without being opened, by every program that
// reads one. Links and FIFOs live in a scratch folder: nothing under /dev is
// touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "run_fixture.h"
#include "support/capture.h"

namespace {

namespace fs = std::filesystem;

// Long enough for any program here to read its file and end; a program that
// waits on a FIFO is killed then, instead of holding the test for good.
constexpr const char* HANG_GUARD_SECONDS = "60";

// Runs `binary` under timeout(1), which kills it with SIGKILL (status 137)
// once the guard's time is up.
SimRun runGuarded(const std::string& binary, const std::vector<std::string>& arguments) {
    std::vector<std::string> guarded{"-s", "KILL", HANG_GUARD_SECONDS, binary};
    guarded.insert(guarded.end(), arguments.begin(), arguments.end());
    return runBinary("/usr/bin/timeout", guarded);
}

// Runs `binary` in `dir`, where a file named after an option would appear.
SimRun runIn(const std::string& dir, const std::string& binary, const std::vector<std::string>& arguments) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    SimRun run = runBinary(binary, arguments);
    fs::current_path(previous);
    return run;
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct ProgramCase {
    const char* name;
    std::string binary;
    std::vector<std::string> arguments;  // "%dir" is the scratch folder
    std::string err;                     // the one line, "%dir" as above
};

std::vector<std::string> inDir(const std::vector<std::string>& arguments, const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& argument : arguments) out.push_back(withDir(argument, dir));
    return out;
}

}  // namespace

// A link at an output's name, as /dev/stdout is one, is refused by every
// program before anything is done; the link and what it leads to stay.
TEST(PathsBeforeAnything, AnOutputThatIsASymbolicLinkIsRefused) {
    const std::string image = samplePath("corvanta-ka-v1.1.rom");
    const std::string refusal = "%dir/stdout: it is a symbolic link; name the file it leads to\n";
    std::vector<ProgramCase> cases = {
        {"romsmith-sim --report", ROMSMITH_SIM_BINARY, {"--report", "%dir/stdout", "--", image},
         "romsmith-sim: cannot write " + refusal},
        {"romsmith-sim --trace", ROMSMITH_SIM_BINARY, {"--trace", "%dir/stdout", "--", image},
         "romsmith-sim: cannot write " + refusal},
        {"romsmith-sim --save-eprom", ROMSMITH_SIM_BINARY, {"--save-eprom", "%dir/stdout", "--", image},
         "romsmith-sim: cannot write " + refusal},
        {"romsmith-sim --save", ROMSMITH_SIM_BINARY, {"--save", "%dir/stdout", "--", "-d0"},
         "romsmith-sim: cannot write " + refusal},
        {"romsmith-image --fix-checksum", ROMSMITH_IMAGE_BINARY, {"--fix-checksum", "%dir/stdout", image},
         "romsmith-image: cannot write '%dir/stdout': it is a symbolic link; name the file it leads to\n"},
#ifdef ROMSMITH_CARD_BINARY
        {"romsmith-card --save-eprom", ROMSMITH_CARD_BINARY, {"--save-eprom", "%dir/stdout", "--", "/bin/false"},
         "romsmith-card: cannot write " + refusal},
#endif
#ifdef ROMSMITH_BINARY
        {"romsmith --report", ROMSMITH_BINARY, {"--report", "%dir/stdout", image},
         "romsmith: cannot write " + refusal},
#endif
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        std::ofstream(dir + "/log.txt") << "the shell's log";
        fs::create_symlink(dir + "/log.txt", dir + "/stdout");
        const SimRun r = runBinary(c.binary, inDir(c.arguments, dir));
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "") << "nothing was done";
        EXPECT_EQ(r.err, withDir(c.err, dir));
        EXPECT_TRUE(fs::is_symlink(dir + "/stdout")) << "the link is still there";
        EXPECT_EQ(readText(dir + "/log.txt"), "the shell's log");
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"log.txt", "stdout"}));
    }
}

// A name the system cannot hold is found with the other paths, before the
// card is touched, and not after the flash when the report is lost.
TEST(PathsBeforeAnything, ANameLongerThanTheSystemTakesIsRefused) {
    const std::string image = samplePath("corvanta-ka-v1.1.rom");
    std::string deep = "%dir";
    for (int i = 0; i < 30; ++i) deep += "/" + std::string(150, 'd');
    std::vector<ProgramCase> cases = {
        {"a name past NAME_MAX", ROMSMITH_SIM_BINARY, {"--report", "%dir/" + std::string(300, 'r'), "--", "-a", image},
         "romsmith-sim: cannot write %dir/" + std::string(300, 'r') + ": File name too long\n"},
        {"a path past PATH_MAX", ROMSMITH_SIM_BINARY, {"--trace", deep + "/t", "--", "-a", image},
         "romsmith-sim: cannot write " + deep + "/t: File name too long\n"},
#ifdef ROMSMITH_BINARY
        {"romsmith, a name past NAME_MAX", ROMSMITH_BINARY, {"--report", "%dir/" + std::string(300, 'r'), image},
         "romsmith: cannot write %dir/" + std::string(300, 'r') + ": File name too long\n"},
#endif
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        const SimRun r = runBinary(c.binary, inDir(c.arguments, dir));
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "") << "the program never ran: no card was touched";
        EXPECT_EQ(r.err, withDir(c.err, dir));
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

// A refused value is never used: `--report --list` writes no report into a
// file named "--list", and a second --report does not silently win.
TEST(PathsBeforeAnything, ARefusedOrRepeatedValueIsNeverUsed) {
    const std::string image = programPath(samplePath("corvanta-ka-v1.1.rom"));
    std::vector<ProgramCase> cases = {
        {"romsmith-sim --report --list", ROMSMITH_SIM_BINARY, {"--report", "--list", image},
         "romsmith-sim: option --report needs a file name\n"},
        {"romsmith-sim --report twice", ROMSMITH_SIM_BINARY, {"--report", "a.json", "--report", "b.json", "--", image},
         "romsmith-sim: option --report is given twice; give it once\n"},
        {"romsmith-sim --report before and after --", ROMSMITH_SIM_BINARY,
         {"--report", "a.json", "--", "--report", "b.json", image},
         "romsmith-sim: option --report is given twice; give it once (see romsmith-sim --help)\n"},
        {"romsmith-sim --trace twice", ROMSMITH_SIM_BINARY, {"--trace", "a.json", "--trace=b.json", "--", image},
         "romsmith-sim: option --trace is given twice; give it once\n"},
#ifdef ROMSMITH_BINARY
        {"romsmith --report --list", ROMSMITH_BINARY, {"--report", "--list"},
         "romsmith: option --report needs a value (see romsmith --help)\n"},
        {"romsmith --report twice", ROMSMITH_BINARY, {"--report", "a.json", "--report", "b.json", image},
         "romsmith: option --report is given twice; give it once (see romsmith --help)\n"},
#endif
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        const SimRun r = runIn(dir, c.binary, c.arguments);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir + "/--list")) << "no file named after an option";
        EXPECT_FALSE(fs::exists(dir + "/b.json")) << "the second value is not used";
    }
}

// A FIFO without a writer as the file to read: a plain open would wait for
// good. Every program refuses it in one line and goes no further; the guard
// turns a wait into a failure instead of a test that never ends.
TEST(PathsBeforeAnything, AFifoToReadIsRefusedWithoutWaiting) {
    std::vector<ProgramCase> cases = {
        {"romsmith-sim, the image", ROMSMITH_SIM_BINARY, {"--", "%dir/image.fifo"},
         "romsmith-sim: cannot read %dir/image.fifo: it is a FIFO, not a regular file\n"},
        {"romsmith-sim, the image among host options", ROMSMITH_SIM_BINARY, {"--dry-run", "%dir/image.fifo"},
         "romsmith-sim: cannot read %dir/image.fifo: it is a FIFO, not a regular file\n"},
        {"romsmith-image", ROMSMITH_IMAGE_BINARY, {"%dir/image.fifo"},
         "romsmith-image: cannot read '%dir/image.fifo': it is a FIFO, not a regular file\n"},
#ifdef ROMSMITH_BOOTDISK_BINARY
        {"romsmith-bootdisk, the image", ROMSMITH_BOOTDISK_BINARY, {"%dir/image.fifo", "-o", "%dir/disk.img"},
         "romsmith-bootdisk: cannot read %dir/image.fifo: it is a FIFO, not a regular file\n"},
        {"romsmith-bootdisk --extract, the disk", ROMSMITH_BOOTDISK_BINARY, {"--extract", "%dir/image.fifo", "%dir/out"},
         "romsmith-bootdisk: cannot read %dir/image.fifo: it is a FIFO, not a regular file\n"},
#endif
#ifdef ROMSMITH_BINARY
        {"romsmith, the image", ROMSMITH_BINARY, {"%dir/image.fifo"},
         "romsmith: cannot read %dir/image.fifo: it is a FIFO, not a regular file\n"},
#endif
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        ASSERT_EQ(mkfifo((dir + "/image.fifo").c_str(), 0600), 0);
        const SimRun r = runGuarded(c.binary, inDir(c.arguments, dir));
        EXPECT_NE(r.exitStatus, 137) << "the program waited on the FIFO until it was killed";
        EXPECT_NE(r.exitStatus, 0);
        EXPECT_EQ(r.err, withDir(c.err, dir));
        EXPECT_FALSE(fs::exists(dir + "/disk.img"));
        EXPECT_FALSE(fs::exists(dir + "/out"));
    }
}
