// The option grammar: values, refusals and their echo lines, and the paths
// that end the process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/program_state.h"
#include "app/run_options.h"
#include "support/program_argv.h"
#include "support/capture.h"
#include "support/child_process.h"
#include "support/program_texts.h"

namespace {

const std::string& kUsage = kUsageText;

RunOptions defaults() { return RunOptions{}; }

struct ParseCase {
    std::initializer_list<std::string> arguments;
    RunOptions expected;
    std::string out;
};

RunOptions with(void (*change)(RunOptions&)) {
    RunOptions o = defaults();
    change(o);
    return o;
}

const std::string kDeviceRefusal = "Number of devices = 0..7.\n";
const std::string kClockRefusal = "max clock is 255.\n";

TEST(CommandLine, OptionsFillTheRunOptions) {
    const ParseCase cases[] = {
        {{}, defaults(), ""},
        {{"-d"}, defaults(), kDeviceRefusal},
        {{"-d", "3", "card.rom"}, with([](RunOptions& o) { o.deviceNumber = 3; o.imagePath = "card.rom"; }), ""},
        {{"-d", "card.rom"}, defaults(), kDeviceRefusal},
        {{"-d8"}, defaults(), kDeviceRefusal},
        {{"-d-1"}, defaults(), kDeviceRefusal},
        {{"-d7"}, with([](RunOptions& o) { o.deviceNumber = 7; }), ""},
        {{"-d 4"}, with([](RunOptions& o) { o.deviceNumber = 4; }), ""},
        {{"-d99999999999"}, defaults(), kDeviceRefusal},
        {{"-d", "-a"}, defaults(), kDeviceRefusal},
        {{"-d5", "-d2x"}, defaults(), kDeviceRefusal},
        {{"-m255"}, with([](RunOptions& o) { o.maxMemoryClock = 255; }), ""},
        {{"-m256"}, defaults(), kClockRefusal},
        {{"-m0x53"}, with([](RunOptions& o) { o.maxMemoryClock = 83; }), ""},
        {{"-m", "0123"}, with([](RunOptions& o) { o.maxMemoryClock = 83; }), ""},
        {{"-m", "08"}, defaults(), kClockRefusal},
        {{"-m0x"}, defaults(), kClockRefusal},
        {{"-m-5"}, defaults(), kClockRefusal},
        {{"-b0x100"}, with([](RunOptions& o) { o.subsystemBoardId = 0x100; }), "SubSystem Board ID = 0x0100\n"},
        {{"-b0x12345"}, with([](RunOptions& o) { o.subsystemBoardId = 0x12345; }), "SubSystem Board ID = 0x12345\n"},
        {{"-b"}, defaults(), "SubSystem Board ID = 0x0000\n"},
        {{"-s2x"}, defaults(), "SubSystem Vendor ID = 0x0000\n"},
        {{"-s0x7A7A", "-s5"}, with([](RunOptions& o) { o.subsystemVendorId = 5; }),
         "SubSystem Vendor ID = 0x7a7a\nSubSystem Vendor ID = 0x0005\n"},
        {{"-s-1"}, with([](RunOptions& o) { o.subsystemVendorId = -1; }), "SubSystem Vendor ID = 0xffffffff\n"},
        {{"/a"}, with([](RunOptions& o) { o.updateAll = 1; }), ""},
        {{"-abc", "-rX", "-&y"}, with([](RunOptions& o) { o.updateAll = 1; o.rawLoad = 1; o.forceLoad = 1; }), ""},
        {{"-v"}, defaults(), ""},
        {{"-v0"}, with([](RunOptions& o) { o.verbosity = 0; }), ""},
        {{"-v3", "-vx"}, defaults(), ""},
        {{"-v-2"}, with([](RunOptions& o) { o.verbosity = -2; }), ""},
        {{"-v0x7FFFFFFFFF"}, with([](RunOptions& o) { o.verbosity = 2147483647; }), ""},
        {{""}, with([](RunOptions& o) { o.imagePath = ""; }), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(argumentLabel(c.arguments));
        resetProgramState();
        Argv args(c.arguments);
        CapturedOutput out = captureOutput([&] { parseCommandLine(args.argc(), args.argv()); });
        EXPECT_EQ(out.out, c.out);
        EXPECT_EQ(out.err, "");
        const RunOptions& got = runOptions;
        if (c.expected.imagePath == nullptr) {
            EXPECT_EQ(got.imagePath, nullptr);
        } else {
            ASSERT_NE(got.imagePath, nullptr);
            EXPECT_STREQ(got.imagePath, c.expected.imagePath);
        }
        EXPECT_EQ(got.verbosity, c.expected.verbosity);
        EXPECT_EQ(got.rawLoad, c.expected.rawLoad);
        EXPECT_EQ(got.updateAll, c.expected.updateAll);
        EXPECT_EQ(got.subsystemVendorId, c.expected.subsystemVendorId);
        EXPECT_EQ(got.subsystemBoardId, c.expected.subsystemBoardId);
        EXPECT_EQ(got.maxMemoryClock, c.expected.maxMemoryClock);
        EXPECT_EQ(got.deviceNumber, c.expected.deviceNumber);
        EXPECT_EQ(got.forceLoad, c.expected.forceLoad);
    }
}

struct EndingCase {
    std::initializer_list<std::string> arguments;
    std::string out;
    std::string err;
};

TEST(CommandLine, HelpBadOptionsAndMisplacedArgumentsEndTheProcessWithStatusZero) {
    const EndingCase cases[] = {
        {{"-?"}, "", kUsage},
        {{"-h", "card.rom"}, "", kUsage},
        {{"/h"}, "", kUsage},
        {{"-A"}, "", "Bad option \"-A\".  Try using...\n\n" + kUsage},
        {{"-V2"}, "", "Bad option \"-V2\".  Try using...\n\n" + kUsage},
        {{"-"}, "", "Bad option \"-\".  Try using...\n\n" + kUsage},
        {{"/"}, "", "Bad option \"/\".  Try using...\n\n" + kUsage},
        {{"a.rom", "b.rom"}, "", "Bad argument \"a.rom\".  Try using...\n\n" + kUsage},
        {{"-b", "0x100", "card.rom"}, "SubSystem Board ID = 0x0000\n",
         "Bad argument \"0x100\".  Try using...\n\n" + kUsage},
        // Parsing stops at the bad option: -d9 is never looked at.
        {{"-m300", "-x", "-d9"}, kClockRefusal, "Bad option \"-x\".  Try using...\n\n" + kUsage},
        {{"%s%n", "card.rom"}, "", "Bad argument \"%s%n\".  Try using...\n\n" + kUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(argumentLabel(c.arguments));
        resetProgramState();
        Argv args(c.arguments);
        ChildResult r = runInChild([&] {
            parseCommandLine(args.argc(), args.argv());
            return 99;  // the parser must not return
        });
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
