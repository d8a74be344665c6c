// The host options both programs take beside the program's own.
#include <gtest/gtest.h>

#include "hostopts/host_options.h"

namespace {

using namespace hostopts;

// Both groups of options are on here. UsageErrors turns them off in two rows, where --twin and
// --report then become unknown options.
const HostOptionSet kRomsmith{.twin = true, .reportAndHelp = true};

// The one message for any two of these commands given together, whichever two they are. It is
// compared whole, so a new command in the list changes it here too.
const char* const kSeparateCommands =
    "--list, --save, --twin, --flash-parts, --verify and --dry-run are separate commands; give one of them";

// Taken from anywhere before the image's file name, so that a command a
// user types as romsmith's manual page shows it works as typed.
TEST(HostOptions, AreTakenFromAnywhereBeforeTheFileName) {
    // Each row splits one command line in two: what the program still gets, in its old order, and
    // what the host options took. From "-v2 --list" the program keeps "-v2" and the taken text is
    // "list". A "--" goes to neither side, and known host options after it are still taken.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> program;
        // Written in the order of the note calls below, not in the order of the arguments.
        const char* taken;  // which options were set
    } cases[] = {
        {{"--list"}, {}, "list"},
        {{"--list", "--json"}, {}, "list json"},
        {{"--save", "old.rom", "-d1"}, {"-d1"}, "save=old.rom"},
        {{"--save=old.rom", "-d1"}, {"-d1"}, "save=old.rom"},
        {{"--backup-dir", "/b", "--report", "r.json", "new.rom"}, {"new.rom"}, "backup=/b report=r.json"},
        {{"-r", "-a", "--no-backup", "old.rom"}, {"-r", "-a", "old.rom"}, "no-backup"},
        {{"-v2", "--list"}, {"-v2"}, "list"},
        {{"--save", "s.rom", "--", "-d0"}, {"-d0"}, "save=s.rom"},
        {{"-d0", "--", "--report", "r.json", "new.rom"}, {"-d0", "new.rom"}, "report=r.json"},
        // The next argument of a bare -d or -m is theirs, whatever it is.
        {{"-d", "--list", "new.rom"}, {"-d", "--list", "new.rom"}, ""},
        {{"/m", "--no-backup", "new.rom"}, {"/m", "--no-backup", "new.rom"}, ""},
        // After the file name a long option is no host option: the program
        // finds the file name misplaced.
        {{"new.rom", "--no-backup"}, {"new.rom", "--no-backup"}, ""},
        {{"/a", "--no-backup", "new.rom"}, {"/a", "new.rom"}, "no-backup"},
        // After "--" an unknown long option is the program's bad option.
        {{"--", "--frobnicate", "new.rom"}, {"--frobnicate", "new.rom"}, ""},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so that nothing an earlier row set can show up in this row's taken
        // text.
        HostOptions options;
        std::vector<std::string> program;
        std::string error;
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // A row that is refused ends the whole test here, since its outputs would mean nothing;
        // the rows after it are then not run.
        ASSERT_TRUE(takeHostOptions(c.arguments, kRomsmith, nullptr, false, options, program, error)) << error;
        EXPECT_EQ(program, c.program);
        std::string taken;
        // Joins the names with single spaces: "list" goes onto an empty text as it is, then "json"
        // makes it "list json". A row with nothing set leaves the text empty.
        auto note = [&taken](bool set, const std::string& text) {
            if (set) taken += (taken.empty() ? "" : " ") + text;
        };
        note(options.list, "list");
        note(options.json, "json");
        // A path counts as given when it is not empty. That is enough because an empty value, as
        // in "--save=", is refused, which UsageErrors checks.
        note(!options.savePath.empty(), "save=" + options.savePath);
        note(!options.backupDir.empty(), "backup=" + options.backupDir);
        note(!options.reportPath.empty(), "report=" + options.reportPath);
        note(options.noBackup, "no-backup");
        EXPECT_EQ(taken, c.taken);
    }
}

// Covers both spellings, "--name=value" and "--name value", in one command line, with a value that
// reads like its own option's name.
TEST(HostOptions, KeepTheValuesGiven) {
    HostOptions options;
    std::vector<std::string> program;
    std::string error;
    ASSERT_TRUE(takeHostOptions({"--backup-dir=/srv/b", "--report", "r.json", "--twin", "twin", "-d1"}, kRomsmith,
                                nullptr, false, options, program, error))
        << error;
    EXPECT_EQ(options.backupDir, "/srv/b");
    EXPECT_EQ(options.reportPath, "r.json");
    EXPECT_EQ(options.twinDir, "twin");
    // Flags that were not given stay false, even with several other options taken beside them.
    EXPECT_FALSE(options.list || options.noBackup || options.json);
    EXPECT_EQ(program, std::vector<std::string>{"-d1"});
}

TEST(HostOptions, UsageErrors) {
    // Every row must be refused with exactly this message. Giving an option twice is an error even
    // when both values are the same, as with a.json, and an option's name is not accepted as the
    // value of the one before it.
    const struct {
        std::vector<std::string> arguments;
        HostOptionSet set;
        std::string error;
    } cases[] = {
        {{"--lsit"}, kRomsmith, "unknown option --lsit"},
        {{"--save"}, kRomsmith, "option --save needs a value"},
        {{"--save="}, kRomsmith, "option --save needs a value"},
        {{"--json"}, kRomsmith, "--json goes with --list or --flash-parts"},
        {{"--list", "--save", "x.rom"}, kRomsmith, kSeparateCommands},
        {{"--flash-parts", "--list"}, kRomsmith, kSeparateCommands},
        {{"--verify", "--dry-run", "new.rom"}, kRomsmith, kSeparateCommands},
        {{"--flash-part", "AT29C513"}, kRomsmith,
         "--flash-part AT29C513: no such part in romsmith's table; --flash-parts lists them"},
        {{"--flash-part"}, kRomsmith, "option --flash-part needs a value"},
        {{"--no-backup", "--backup-dir", "b"}, kRomsmith, "--no-backup and --backup-dir contradict each other"},
        {{"--twin", "t"}, HostOptionSet{.twin = false, .reportAndHelp = true}, "unknown option --twin"},
        {{"--report", "r"}, HostOptionSet{.twin = false, .reportAndHelp = false}, "unknown option --report"},
        {{"-a", "--lsit", "new.rom"}, kRomsmith, "unknown option --lsit"},
        {{"-d0", "--save"}, kRomsmith, "option --save needs a value"},
        {{"--report", "--list"}, kRomsmith, "option --report needs a value"},
        {{"--report", "a.json", "--report", "b.json", "new.rom"}, kRomsmith,
         "option --report is given twice; give it once"},
        {{"--report=a.json", "--report", "a.json", "new.rom"}, kRomsmith, "option --report is given twice; give it once"},
        {{"--backup-dir", "/b", "--backup-dir=/c", "new.rom"}, kRomsmith,
         "option --backup-dir is given twice; give it once"},
        {{"--save", "a.rom", "--save", "b.rom"}, kRomsmith, "option --save is given twice; give it once"},
        {{"--flash-part", "AT29C512", "--flash-part", "AT29C010A", "new.rom"}, kRomsmith,
         "option --flash-part is given twice; give it once"},
    };
    for (const auto& c : cases) {
        // Some messages stand in several rows, such as "option --save needs a value", so this
        // trace alone does not always tell which row failed.
        SCOPED_TRACE(c.error);
        HostOptions options;
        std::vector<std::string> program;
        std::string error;
        EXPECT_FALSE(takeHostOptions(c.arguments, c.set, nullptr, false, options, program, error));
        EXPECT_EQ(error, c.error);
    }
}

// A refused value is never kept: the report of the refusal goes to the
// --report given first, or nowhere, never into a file named "--list".
TEST(HostOptions, ARefusedValueIsNeverKept) {
    // Looks at the options after a refusal: a value taken before the bad argument must still be
    // there, so a.json survives both a second --report and a --save without a value.
    const struct {
        std::vector<std::string> arguments;
        const char* report;  // what the options hold afterwards
    } cases[] = {
        {{"--report", "--list"}, ""},
        {{"--report=--list"}, ""},
        {{"--report", "a.json", "--report", "b.json", "new.rom"}, "a.json"},
        {{"--report", "a.json", "--save", "--list"}, "a.json"},
    };
    for (const auto& c : cases) {
        // Traced by the arguments, because the expected report path is the same in two pairs of
        // rows.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        HostOptions options;
        std::vector<std::string> program;
        std::string error;
        // The options are read although the call returns false, so what it leaves in them on
        // failure is part of what callers may rely on.
        EXPECT_FALSE(takeHostOptions(c.arguments, kRomsmith, nullptr, false, options, program, error));
        EXPECT_EQ(options.reportPath, c.report);
        // Matters in the last row, where --save is followed by --list: that word must not end up
        // as the path to save to.
        EXPECT_EQ(options.savePath, "");
    }
}

}  // namespace
