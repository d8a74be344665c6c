// Option values follow strtol's base-0 syntax as POSIX has it: decimal, octal
// and "0x" hexadecimal. C23 adds a "0b" binary prefix, which newer C
// libraries accept by default (glibc from 2.38 does so for C++); under the
// POSIX rules such a value reads as 0 followed by text, so it is refused.
#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "app/run_options.h"
#include "support/process_end.h"
#include "support/program_argv.h"
#include "support/capture.h"

namespace {

struct PrefixCase {
    std::string argument;
    std::int32_t RunOptions::*field;
    std::int32_t fallback;  // what a refused value leaves in the field
    std::string out;
};

TEST(CommandLine, BinaryPrefixIsNoNumber) {
    const PrefixCase cases[] = {
        {"-d0b1", &RunOptions::deviceNumber, 0, "Number of devices = 0..7.\n"},
        {"-m0b1010", &RunOptions::maxMemoryClock, 0, "max clock is 255.\n"},
        {"-m 0B11", &RunOptions::maxMemoryClock, 0, "max clock is 255.\n"},
        {"-b0b100", &RunOptions::subsystemBoardId, 0, "SubSystem Board ID = 0x0000\n"},
        {"-s-0b1", &RunOptions::subsystemVendorId, 0, "SubSystem Vendor ID = 0x0000\n"},
        {"-v+0b11", &RunOptions::verbosity, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        RunOptions options;
        RunOutcome outcome = RunOutcome::Failed;
        Argv args({c.argument});
        CapturedOutput out = captureOutput([&] { parseCommandLine(messagesOr(nullptr), args.argc(), args.argv(), &options, &outcome, PROCESS_END); });
        EXPECT_EQ(options.*c.field, c.fallback);
        EXPECT_EQ(out.out, c.out);
        EXPECT_EQ(out.err, "");
    }
}

// The letter b is a hexadecimal digit, so it still counts after "0x".
TEST(CommandLine, HexadecimalDigitBIsStillANumber) {
    RunOptions options;
    RunOutcome outcome = RunOutcome::Failed;
    Argv args({"-m0xb", "-b0x0b1"});
    CapturedOutput out = captureOutput([&] { parseCommandLine(messagesOr(nullptr), args.argc(), args.argv(), &options, &outcome, PROCESS_END); });
    EXPECT_EQ(options.maxMemoryClock, 0xB);
    EXPECT_EQ(options.subsystemBoardId, 0xB1);
    EXPECT_EQ(out.out, "SubSystem Board ID = 0x00b1\n");
}

}  // namespace
