// One run from the banner to "FINISHED": the stages, their messages, their
// verbosity thresholds and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/program_run.h"
#include "support/process_end.h"
#include "support/program_argv.h"
#include "image/image_file.h"
#include "support/capture.h"
#include "support/child_process.h"
#include "support/program_texts.h"
#include "support/valid_image.h"
#include "update_card_recorder.h"

namespace {

// Takes runProgram from the argument list to the exit status, with the card update replaced by a
// recorder. A run counts as having reached the card when recordedImageLengths holds an entry, and
// recordedCardOutcome sets what the card update reports. Both are globals shared by the tests, so
// a test empties the first before relying on it and puts the second back after changing it. Runs
// that the parser ends are made in a child process.
const std::string& kBanner = kBannerText;

struct RunCase {
    const char* name;
    std::string file;  // contents, or "" with noFile
    bool noFile;
    std::initializer_list<std::string> options;
    std::string err;  // %f stands for the path
    bool reachesCard;
};

// The search starts over from the beginning after each replacement, so path must not itself
// contain %f or the loop would not end.
std::string substitute(std::string text, const std::string& path) {
    for (auto at = text.find("%f"); at != std::string::npos; at = text.find("%f")) text.replace(at, 2, path);
    return text;
}

TEST(ProgramRun, StagesAndMessages) {
    std::string corrupt = validImage(512);
    // One flipped bit leaves the length and the first byte as they were, so the run gets past the
    // test for an image and stops at the one for corruption.
    corrupt[100] ^= 1;
    std::string unsigned_ = validImage(512);
    unsigned_[0] = 'M';
    // Verbosity 0 drops the Reading line and 2 adds the byte count, but errors and FINISHED appear
    // at each level tried. The 65537 bytes are one more than 64 KB.
    const RunCase cases[] = {
        {"no arguments", "", true, {}, "No BIOS file specified.\nFINISHED\n", false},
        {"empty file", "", false, {}, "Reading file '%f'\nromsmith: '%f' is empty: it holds no BIOS image\nFINISHED\n",
         false},
        {"valid image", validImage(512), false, {}, "Reading file '%f'\nFINISHED\n", true},
        {"valid image, verbosity 2", validImage(1000), false, {"-v2"}, "Reading file '%f'\nRead 1000 bytes\nFINISHED\n", true},
        {"valid image, verbosity 0", validImage(512), false, {"-v0"}, "FINISHED\n", true},
        {"empty file, verbosity 0", "", false, {"-v0"}, "romsmith: '%f' is empty: it holds no BIOS image\nFINISHED\n",
         false},
        {"corrupt image", corrupt, false, {}, "Reading file '%f'\nError: '%f' is a corrupt BIOS image file.\nFINISHED\n", false},
        {"not an image, verbosity 0", unsigned_, false, {"-v0"}, "Error: '%f' is not a BIOS image file.\nFINISHED\n", false},
        {"too big", std::string(65537, 'U'), false, {}, "Reading file '%f'\nFile %f too big.\nFINISHED\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::Run run;
        recordedImageLengths.clear();
        // The program takes an argument that begins with '/' for an option, so
        // the file is named by a path relative to the working directory.
        std::string path = c.noFile ? std::string() : std::filesystem::relative(writeTempFile(c.file)).string();
        std::vector<std::string> arguments(c.options);
        // An empty path must not be passed on: the parser would take "" for a file name instead of
        // finding none.
        if (!c.noFile) arguments.push_back(path);
        Argv argv(arguments);
        int status = 0;
        CapturedOutput out = captureOutput([&] { status = runProgram(run, argv.argc(), argv.argv()); });
        // The stand-in card update reports a written EPROM; no file name is a
        // usage error.
        EXPECT_EQ(status, c.reachesCard ? 0 : c.noFile ? 2 : 1);
        EXPECT_EQ(out.out, kBanner);
        EXPECT_EQ(out.err, substitute(c.err, path));
        if (c.reachesCard) {
            // Has to be an ASSERT: after a failed EXPECT the next line would index an empty
            // vector.
            ASSERT_EQ(recordedImageLengths.size(), 1u);
            EXPECT_EQ(recordedImageLengths[0], static_cast<std::int32_t>(c.file.size()));
        } else {
            EXPECT_TRUE(recordedImageLengths.empty());
        }
    }
}

TEST(ProgramRun, ExitStatusFollowsWhatTheCardUpdateDid) {
    const std::pair<RunOutcome, int> cases[] = {
        {RunOutcome::Written, 0}, {RunOutcome::Unchanged, 0}, {RunOutcome::Failed, 1}, {RunOutcome::Refused, 1}};
    std::string path = std::filesystem::relative(writeTempFile(validImage(512))).string();
    for (const auto& [outcome, expected] : cases) {
        SCOPED_TRACE(runOutcomeName(outcome));
        ::Run run;
        recordedCardOutcome = outcome;
        Argv argv({"-v0", path});
        int status = -1;
        captureOutput([&] { status = runProgram(run, argv.argc(), argv.argv()); });
        EXPECT_EQ(status, expected);
        // The status merges outcomes, Failed and Refused both giving 1, so the outcome itself is
        // compared too.
        EXPECT_EQ(run.outcome, outcome);
    }
    // StagesAndMessages relies on Written for its status 0. An ASSERT in the loop could return
    // before this line and leave another outcome behind.
    recordedCardOutcome = RunOutcome::Written;
}

// A value of -d, -m, -s or -b that is refused anywhere ends the run after the
// option messages: no file read, no card update, status 2.
TEST(ProgramRun, RefusedValueEndsTheRunBeforeTheFile) {
    const std::string path = std::filesystem::relative(writeTempFile(validImage(512))).string();
    const std::string devices = "Number of devices = 0..7.\n";
    // The row -a -d names no file, yet expects no complaint about that: the refused value is acted
    // on first. In the row with "" the empty string is the value of -d, and is refused.
    const struct {
        std::vector<std::string> arguments;
        std::string out;  // after the banner
    } cases[] = {
        {{"-d9", path}, devices},
        {{"-dx", "-s5", path}, devices + "SubSystem Vendor ID = 0x0005\n"},
        {{"-a", "-d"}, devices},
        {{"-d", "", path}, devices},
        {{"-dx", "-d0", path}, devices},
        {{"-m300", path}, "max clock is 255.\n"},
        {{"-m300", "-m83", path}, "max clock is 255.\n"},
        {{"-s0x7A7Z", path}, "SubSystem Vendor ID = 0x0000\n"},
        {{"-b", "-d0", path}, "SubSystem Board ID = 0x0000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ::Run run;
        recordedImageLengths.clear();
        Argv argv(c.arguments);
        int status = -1;
        CapturedOutput out = captureOutput([&] { status = runProgram(run, argv.argc(), argv.argv()); });
        EXPECT_EQ(status, 2);
        EXPECT_EQ(run.outcome, RunOutcome::Usage);
        EXPECT_EQ(out.out, kBanner + c.out);
        // At the default verbosity a run that went on to the file would print its Reading line
        // here.
        EXPECT_EQ(out.err, "FINISHED\n");
        EXPECT_TRUE(recordedImageLengths.empty());
    }
}

TEST(ProgramRun, BannerComesBeforeOptionMessagesAndUsage) {
    ::Run helpRun;
    helpRun.end = PROCESS_END;
    Argv help({"-s0x10", "-?"});
    ChildResult r = runInChild([&] { return runProgram(helpRun, help.argc(), help.argv()); });
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kBanner + "SubSystem Vendor ID = 0x0010\n");
    EXPECT_EQ(r.err.rfind("  Romsmith [options] <filename>\n", 0), 0u);
    EXPECT_EQ(r.err.find("FINISHED"), std::string::npos);

    ::Run badRun;
    badRun.end = PROCESS_END;
    Argv bad({"-s0x10", "-x"});
    r = runInChild([&] { return runProgram(badRun, bad.argc(), bad.argv()); });
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, kBanner + "SubSystem Vendor ID = 0x0010\n");

    ::Run noneRun;
    Argv none({});
    r = runInChild([&] { return runProgram(noneRun, none.argc(), none.argv()); });
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "No BIOS file specified.\nFINISHED\n");
}

}  // namespace
