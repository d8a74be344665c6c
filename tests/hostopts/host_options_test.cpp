// The host options both programs take before the program's own.
#include <gtest/gtest.h>

#include "hostopts/host_options.h"
#include "support/program_argv.h"

namespace {

using namespace hostopts;

const HostOptionSet kRomsmith{.twin = true, .reportAndHelp = true};

TEST(HostOptions, AreReadUpToTheFirstProgramArgumentOrAfterTheDoubleDash) {
    struct Case {
        std::vector<std::string> arguments;
        int firstProgramArgument;
    } cases[] = {
        {{"--list"}, 2},
        {{"--list", "--json"}, 3},
        {{"--save", "old.rom", "-d1"}, 3},
        {{"--save=old.rom", "-d1"}, 2},
        {{"--backup-dir", "/b", "--report", "r.json", "new.rom"}, 5},
        {{"--no-backup", "--", "--list"}, 3},
        {{"-v2", "--list"}, 1},
        {{}, 1},
    };
    for (const auto& c : cases) {
        Argv args(c.arguments);
        HostOptions options;
        std::string error;
        SCOPED_TRACE(args.argc());
        EXPECT_EQ(parseHostOptions(args.argc(), args.argv(), kRomsmith, options, error), c.firstProgramArgument)
            << error;
    }
}

TEST(HostOptions, KeepTheValuesGiven) {
    Argv args{"--backup-dir=/srv/b", "--report", "r.json", "--twin", "twin", "-d1"};
    HostOptions options;
    std::string error;
    ASSERT_EQ(parseHostOptions(args.argc(), args.argv(), kRomsmith, options, error), 6) << error;
    EXPECT_EQ(options.backupDir, "/srv/b");
    EXPECT_EQ(options.reportPath, "r.json");
    EXPECT_EQ(options.twinDir, "twin");
    EXPECT_FALSE(options.list || options.noBackup || options.json);
}

TEST(HostOptions, UsageErrors) {
    const struct {
        std::vector<std::string> arguments;
        HostOptionSet set;
        std::string error;
    } cases[] = {
        {{"--lsit"}, kRomsmith, "unknown option --lsit"},
        {{"--save"}, kRomsmith, "option --save needs a value"},
        {{"--save="}, kRomsmith, "option --save needs a value"},
        {{"--json"}, kRomsmith, "--json goes with --list"},
        {{"--list", "--save", "x.rom"}, kRomsmith, "--list, --save and --twin are separate commands; give one of them"},
        {{"--no-backup", "--backup-dir", "b"}, kRomsmith, "--no-backup and --backup-dir contradict each other"},
        {{"--twin", "t"}, HostOptionSet{.twin = false, .reportAndHelp = true}, "unknown option --twin"},
        {{"--report", "r"}, HostOptionSet{.twin = false, .reportAndHelp = false}, "unknown option --report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Argv args(c.arguments);
        HostOptions options;
        std::string error;
        EXPECT_EQ(parseHostOptions(args.argc(), args.argv(), c.set, options, error), -1);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
