// The option grammar: values, refusals and their echo lines, and the paths
// that end the process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/run_options.h"
#include "support/process_end.h"
#include "support/program_argv.h"
#include "support/capture.h"
#include "support/child_process.h"
#include "support/program_texts.h"

namespace {

const std::string& kUsage = kUsageText;

// Expected values start from RunOptions itself, so a changed default moves both sides. Rows such
// as -m0, which expects plain defaults, hold only while that number defaults to 0.
RunOptions defaults() { return RunOptions{}; }

struct ParseCase {
    // An initializer_list does not own its strings: they live as long as the table the row is
    // written in, so no copy of a row may outlive its table.
    std::initializer_list<std::string> arguments;
    // The whole state, so an option that disturbs another field fails too. A new RunOptions field
    // is covered only once the loop below compares it.
    RunOptions expected;
    std::string out;
    int goesOn = 1;  // 0: a value of -d, -m, -s or -b was refused
    // Refusals of -d and -m print on standard output alone. A -b or -s number outside 16 bits also
    // writes here: -b0x10000 does, while -s2x, no number at all, prints only its ID line.
    std::string err = "";
};

// Takes a plain function pointer, so the lambdas in the rows must capture nothing. The image paths
// they set are string literals, which stay valid after the copy is returned.
RunOptions with(void (*change)(RunOptions&)) {
    RunOptions o = defaults();
    change(o);
    return o;
}

// The command line read into `options`, with what it printed. `args` must
// outlive `options`, whose image path points into it.
CapturedOutput parsed(Argv& args, RunOptions& options, int& goesOn) {
    RunOutcome outcome = RunOutcome::Failed;
    // Runs the parser in the test's own process, so use it only for lines on which the parser
    // returns; those that end the process, such as -h, go through runInChild.
    return captureOutput([&] { goesOn = parseCommandLine(messagesOr(nullptr), args.argc(), args.argv(), &options, &outcome, PROCESS_END); });
}

const std::string kDeviceRefusal = "Number of devices = 0..7.\n";
// Also the answer to text that is no number: 08 is refused because a leading 0 means octal, which
// has no digit 8.
const std::string kClockRefusal = "max clock is 255.\n";

// A refusal does not stop parsing: the field falls back to its default, later arguments are still
// read, and the returned 0 remembers it. So -d9 -d3 ends with device 3 and yet 0, while -d5 -d2x
// withdraws the accepted 5 and clears deviceNumberGiven. With -v it differs: -v3 -vx restores the
// default verbosity and the run goes on.
TEST(CommandLine, OptionsFillTheRunOptions) {
    // Numbers follow strtol's base 0: 0x53 and 0123 are both 83 (5*16+3 and 64+2*8+3), and 0200000
    // is 65536, one more than 16 bits hold. For -d and -m the value may be the next argument,
    // whatever it looks like: -d -a refuses -a as a number, and updateAll stays unset.
    // -v0x7FFFFFFFFF is capped at 2147483647, not refused.
    const ParseCase cases[] = {
        {{}, defaults(), ""},
        {{"-d"}, defaults(), kDeviceRefusal, 0},
        {{"-d", "3", "card.rom"},
         with([](RunOptions& o) { o.deviceNumber = 3; o.deviceNumberGiven = 1; o.imagePath = "card.rom"; }), ""},
        {{"-d", "card.rom"}, defaults(), kDeviceRefusal, 0},
        {{"-d8"}, defaults(), kDeviceRefusal, 0},
        {{"-d-1"}, defaults(), kDeviceRefusal, 0},
        {{"-dx"}, defaults(), kDeviceRefusal, 0},
        {{"-d9", "card.rom"}, with([](RunOptions& o) { o.imagePath = "card.rom"; }), kDeviceRefusal, 0},
        {{"-d7"}, with([](RunOptions& o) { o.deviceNumber = 7; o.deviceNumberGiven = 1; }), ""},
        {{"-d 4"}, with([](RunOptions& o) { o.deviceNumber = 4; o.deviceNumberGiven = 1; }), ""},
        {{"-d0"}, with([](RunOptions& o) { o.deviceNumberGiven = 1; }), ""},
        {{"-d99999999999"}, defaults(), kDeviceRefusal, 0},
        {{"-d", "-a"}, defaults(), kDeviceRefusal, 0},
        {{"-d5", "-d2x"}, defaults(), kDeviceRefusal, 0},
        // A refused value anywhere ends the run, whatever a later one says:
        // the line is not what the user meant.
        {{"-d9", "-d3"}, with([](RunOptions& o) { o.deviceNumber = 3; o.deviceNumberGiven = 1; }), kDeviceRefusal, 0},
        // (-d takes -m0x53 as its value.)
        {{"-d", "-m0x53", "-d0"}, with([](RunOptions& o) { o.deviceNumberGiven = 1; }), kDeviceRefusal, 0},
        {{"-m256", "-d1"}, with([](RunOptions& o) { o.deviceNumber = 1; o.deviceNumberGiven = 1; }), kClockRefusal, 0},
        {{"-m300", "-m83"}, with([](RunOptions& o) { o.maxMemoryClock = 83; }), kClockRefusal, 0},
        {{"-m255"}, with([](RunOptions& o) { o.maxMemoryClock = 255; }), ""},
        {{"-m0"}, defaults(), ""},
        {{"-m256"}, defaults(), kClockRefusal, 0},
        {{"-m0x53"}, with([](RunOptions& o) { o.maxMemoryClock = 83; }), ""},
        {{"-m", "0123"}, with([](RunOptions& o) { o.maxMemoryClock = 83; }), ""},
        {{"-m", "08"}, defaults(), kClockRefusal, 0},
        {{"-m0x"}, defaults(), kClockRefusal, 0},
        {{"-m-5"}, defaults(), kClockRefusal, 0},
        {{"-b0x100"}, with([](RunOptions& o) { o.subsystemBoardId = 0x100; }), "SubSystem Board ID = 0x0100\n"},
        // -b and -s fill a 16-bit field: a wider value is refused, never cut to its low bits.
        {{"-b0xFFFF"}, with([](RunOptions& o) { o.subsystemBoardId = 0xFFFF; }), "SubSystem Board ID = 0xffff\n"},
        {{"-b0x10000"}, defaults(), "SubSystem Board ID = 0x0000\n", 0, "romsmith: -b 0x10000 does not fit the 16-bit ID: give 0 to 0xFFFF\n"},
        {{"-b0x3ABCDE"}, defaults(), "SubSystem Board ID = 0x0000\n", 0, "romsmith: -b 0x3ABCDE does not fit the 16-bit ID: give 0 to 0xFFFF\n"},
        {{"-b0x3ABCDE", "-b0x100"}, with([](RunOptions& o) { o.subsystemBoardId = 0x100; }),
         "SubSystem Board ID = 0x0000\nSubSystem Board ID = 0x0100\n", 0, "romsmith: -b 0x3ABCDE does not fit the 16-bit ID: give 0 to 0xFFFF\n"},
        {{"-s99999999999999"}, defaults(), "SubSystem Vendor ID = 0x0000\n", 0, "romsmith: -s 99999999999999 does not fit the 16-bit ID: give 0 to 0xFFFF\n"},
        {{"-s65535"}, with([](RunOptions& o) { o.subsystemVendorId = 0xFFFF; }), "SubSystem Vendor ID = 0xffff\n"},
        {{"-s0200000"}, defaults(), "SubSystem Vendor ID = 0x0000\n", 0, "romsmith: -s 0200000 does not fit the 16-bit ID: give 0 to 0xFFFF\n"},
        {{"-s-1"}, defaults(), "SubSystem Vendor ID = 0x0000\n", 0, "romsmith: -s -1 does not fit the 16-bit ID: give 0 to 0xFFFF\n"},
        {{"-b0"}, defaults(), "SubSystem Board ID = 0x0000\n"},
        {{"-b"}, defaults(), "SubSystem Board ID = 0x0000\n", 0},
        {{"-s2x"}, defaults(), "SubSystem Vendor ID = 0x0000\n", 0},
        {{"-s2x", "-s0x7A7A"}, with([](RunOptions& o) { o.subsystemVendorId = 0x7A7A; }),
         "SubSystem Vendor ID = 0x0000\nSubSystem Vendor ID = 0x7a7a\n", 0},
        {{"-s0x7A7A", "-s5"}, with([](RunOptions& o) { o.subsystemVendorId = 5; }),
         "SubSystem Vendor ID = 0x7a7a\nSubSystem Vendor ID = 0x0005\n"},
        {{"/a"}, with([](RunOptions& o) { o.updateAll = 1; }), ""},
        {{"/d2", "/r"}, with([](RunOptions& o) { o.deviceNumber = 2; o.deviceNumberGiven = 1; o.rawLoad = 1; }), ""},
        // A '/' argument is the file when it holds a second '/' or exists.
        {{"/home/u/new.rom"}, with([](RunOptions& o) { o.imagePath = "/home/u/new.rom"; }), ""},
        {{"/root/new.rom"}, with([](RunOptions& o) { o.imagePath = "/root/new.rom"; }), ""},
        {{"-a", "/dev/new.rom"}, with([](RunOptions& o) { o.updateAll = 1; o.imagePath = "/dev/new.rom"; }), ""},
        {{"/mnt/new.rom"}, with([](RunOptions& o) { o.imagePath = "/mnt/new.rom"; }), ""},
        {{"/"}, with([](RunOptions& o) { o.imagePath = "/"; }), ""},
        {{"-v0", "/tmp"}, with([](RunOptions& o) { o.verbosity = 0; o.imagePath = "/tmp"; }), ""},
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
        Argv args(c.arguments);
        RunOptions options;
        // Neither 0 nor 1, so a result that was never assigned cannot pass.
        int goesOn = -1;
        const CapturedOutput out = parsed(args, options, goesOn);
        EXPECT_EQ(goesOn, c.goesOn);
        EXPECT_EQ(out.out, c.out);
        EXPECT_EQ(out.err, c.err);
        const RunOptions& got = options;
        // Null means that no file was named, which is not the same as an empty name: the row with
        // an empty argument expects a pointer to an empty string.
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
        // Tells -d0 from no -d at all: both leave deviceNumber at 0, and only this flag differs.
        EXPECT_EQ(got.deviceNumberGiven, c.expected.deviceNumberGiven);
        EXPECT_EQ(got.forceLoad, c.expected.forceLoad);
    }
}

// --slot names the card by its PCI address in lspci's form; a value that
// names none is refused (status 2 at the end of the line, as for -d), and
// the run must not take a card it was not given.
TEST(CommandLine, SlotTakesAPciAddressAsLspciWritesIt) {
    // The common end of the messages for a malformed value. A well-formed address in another
    // domain, such as 0001:02:00.0, gets a text of its own.
    const std::string malformed = "is no PCI address: give it as lspci writes it, [[DOMAIN:]BUS:]DEVICE.FUNCTION "
                                  "in hexadecimal, such as 02:00.0\n";
    // Each field is held to its width: bus up to ff, device up to 1f, function up to 7, so
    // 100:00.0, 02:20.0 and 02:00.8 are each one past a limit. A 0x prefix, a leading blank and
    // trailing text are refused too. An empty --slot= does not take the next argument as its
    // value.
    const struct {
        std::initializer_list<std::string> arguments;
        int goesOn;
        // Bus in the high byte, then five bits of device and three of function: 0a:1f.7 gives
        // 0x0a00 + 0x1f * 8 + 7 = 0x0aff. In a refused row, 0 means that no slot is left behind.
        std::uint16_t address;  // when taken
        std::string err;
    } cases[] = {
        {{"--slot", "02:00.0"}, 1, 0x0200, ""},
        {{"--slot=02:00.0"}, 1, 0x0200, ""},
        {{"--slot", "0000:0a:1f.7"}, 1, 0x0aff, ""},
        {{"--slot", "00:02.1"}, 1, 0x0011, ""},
        {{"--slot", "02.1"}, 1, 0x0011, ""},  // the bus omitted, as lspci allows: bus 0
        {{"--slot", "FF:1F.7"}, 1, 0xffff, ""},
        {{"--slot", "02:00.0", "--slot", "03:00.0"}, 1, 0x0300, ""},  // the later one, as for every option
        {{"--slot"}, 0, 0, "romsmith: --slot '' " + malformed},
        {{"--slot", "02:00"}, 0, 0, "romsmith: --slot '02:00' " + malformed},
        {{"--slot", "02:20.0"}, 0, 0, "romsmith: --slot '02:20.0' " + malformed},
        {{"--slot", "02:00.8"}, 0, 0, "romsmith: --slot '02:00.8' " + malformed},
        {{"--slot", "100:00.0"}, 0, 0, "romsmith: --slot '100:00.0' " + malformed},
        {{"--slot", "0:0:0:0.0"}, 0, 0, "romsmith: --slot '0:0:0:0.0' " + malformed},
        {{"--slot", "0x2:00.0"}, 0, 0, "romsmith: --slot '0x2:00.0' " + malformed},
        {{"--slot", " 02:00.0"}, 0, 0, "romsmith: --slot ' 02:00.0' " + malformed},
        {{"--slot", "02:00.0x"}, 0, 0, "romsmith: --slot '02:00.0x' " + malformed},
        {{"--slot=", "card.rom"}, 0, 0, "romsmith: --slot '' " + malformed},
        {{"--slot", "0001:02:00.0"}, 0, 0,
         "romsmith: --slot '0001:02:00.0' is in a PCI domain other than 0000, which the PCI BIOS romsmith works "
         "through does not reach\n"},
        // A refused slot ends the run, whatever a later one says.
        {{"--slot", "zz", "--slot", "02:00.0"}, 0, 0x0200, "romsmith: --slot 'zz' " + malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(argumentLabel(c.arguments));
        Argv args(c.arguments);
        RunOptions options;
        int goesOn = -1;
        const CapturedOutput out = parsed(args, options, goesOn);
        EXPECT_EQ(goesOn, c.goesOn);
        EXPECT_EQ(out.out, "");
        EXPECT_EQ(out.err, c.err);
        EXPECT_EQ(options.deviceNumberGiven, 0) << "--slot is no device number until the card is found";
        // The address test is for zz followed by 02:00.0: the run is refused, yet the later
        // address is still stored, so slotGiven is 1 while goesOn is 0.
        EXPECT_EQ(options.slotGiven, c.address != 0 || c.goesOn ? 1 : 0);
        if (options.slotGiven) {
            EXPECT_EQ(options.slotAddress, c.address);
        }
    }
}

// A command line on which the parser ends the process. It has no expected options, since control
// does not come back to look at them.
struct EndingCase {
    std::initializer_list<std::string> arguments;
    int exitStatus;
    std::string out;
    std::string err;
};

// The usage text goes to standard error for help as well as for errors. What was printed before
// the end must still arrive: -m300 -x expects the clock refusal on standard output.
TEST(CommandLine, HelpEndsTheProcessWithStatusZeroAndUsageErrorsWithTwo) {
    // A file name must come last, so the complaint names a.rom and not b.rom. -b takes only an
    // attached value: in -b 0x100 card.rom it prints 0x0000, and 0x100 becomes a misplaced file
    // name. The %s%n row checks that an argument is echoed as text, not used as a format.
    const EndingCase cases[] = {
        {{"-?"}, 0, "", kUsage},
        {{"-h", "card.rom"}, 0, "", kUsage},
        {{"/h"}, 0, "", kUsage},
        {{"-A"}, 2, "", "Bad option \"-A\".  Try using...\n\n" + kUsage},
        {{"-V2"}, 2, "", "Bad option \"-V2\".  Try using...\n\n" + kUsage},
        {{"-"}, 2, "", "Bad option \"-\".  Try using...\n\n" + kUsage},
        {{"a.rom", "b.rom"}, 2, "", "Bad argument \"a.rom\".  Try using...\n\n" + kUsage},
        {{"-b", "0x100", "card.rom"}, 2, "SubSystem Board ID = 0x0000\n",
         "Bad argument \"0x100\".  Try using...\n\n" + kUsage},
        // Parsing stops at the bad option: -d9 is never looked at.
        {{"-m300", "-x", "-d9"}, 2, kClockRefusal, "Bad option \"-x\".  Try using...\n\n" + kUsage},
        {{"%s%n", "card.rom"}, 2, "", "Bad argument \"%s%n\".  Try using...\n\n" + kUsage},
        // A path is a file name, so it must come last; a '/' word that names
        // nothing and has no second '/' is still an option.
        {{"/home/u/new.rom", "-a"}, 2, "", "Bad argument \"/home/u/new.rom\".  Try using...\n\n" + kUsage},
        {{"/no-such-entry-here"}, 2, "", "Bad option \"/no-such-entry-here\".  Try using...\n\n" + kUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(argumentLabel(c.arguments));
        RunOptions options;
        RunOutcome outcome = RunOutcome::Failed;
        Argv args(c.arguments);
        // In a child, because the parser ends the process it runs in, and the remaining rows with
        // it. 99 is no status in the table, so a parser that returns fails the row.
        ChildResult r = runInChild([&] {
            parseCommandLine(messagesOr(nullptr), args.argc(), args.argv(), &options, &outcome, PROCESS_END);
            return 99;  // the parser must not return
        });
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
