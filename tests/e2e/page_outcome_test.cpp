// What a page that does not read back right does to a whole run of the real
// binary: a lasting fault fails the run at every verbosity; a transient one
// is written again and the run succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "expected_run.h"
#include "eprom/page_programming.h"
#include "run_fixture.h"

namespace {

std::string defaultMachineText() {
    return readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml");
}

const std::string kFailureAdvice =
    "; run it again now with -a and the board's own -s, -b and -m, since the EPROM may no longer hold a valid BIOS "
    "to take them from";
const std::string kFailingPartAdvice =
    ", once: if the same page fails again, replace the part (or the card) and write the image, or the sound backup, "
    "onto the new part, and do not switch off or reboot: the card runs its old BIOS only until the next reset\n";

// The stuck bit named, as the line after a failing page names it.
std::string stuckBitText(const std::vector<std::uint8_t>& expected, std::uint32_t offset) {
    char text[200];
    std::snprintf(text, sizeof text, ": bit 4 of 0x%04x stays %u after every one of 3 tries: the part's cells there "
                  "no longer take a write, so the part is failing", static_cast<unsigned>(offset),
                  static_cast<unsigned>(~expected[offset] >> 4 & 1));
    return text;
}

// The machine whose EPROM has a bit stuck at `offset` against the
// personalised image (and against the image as read, too).
std::string stuckBitMachine(const std::vector<std::uint8_t>& expected, std::uint32_t offset) {
    return defaultMachineText() + "[[device.flash.stuck_bits]]\noffset = " + std::to_string(offset) +
           "\nmask = 0x10\nvalue = " + std::to_string(~expected[offset] & 0x10) + "\n";
}

// The middle of the second page the walk writes (the first one written
// comes out right, so that the walk goes on after the bad one).
std::uint32_t insideSecondWrittenPage(const std::string& marks) {
    const std::size_t page = marks.find('O', marks.find('O') + 1);
    EXPECT_NE(page, std::string::npos);
    return static_cast<std::uint32_t>(page) * 128 + 0x40;
}

// A stuck bit in the middle of a page (not its last byte, which is all that
// verbosity 0 used to check) holds it away from the personalised image.
TEST(PageOutcome, AByteWrongInsideAPageFailsTheRunAtEveryVerbosity) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> expected = expectedEprom(sample("corvanta-ka-v1.1.rom"), before, {});
    const std::string marks = expectedMarks(before, expected, 0x8000, false);
    const std::uint32_t offset = insideSecondWrittenPage(marks);
    const std::string machine = stuckBitMachine(expected, offset);
    char at[16];
    std::snprintf(at, sizeof at, "0x%04x", static_cast<unsigned>(offset / 128 * 128));
    const std::string failure = "romsmith: the EPROM was not written correctly: 1 page(s) not read back correctly at " +
                                std::string(at) + stuckBitText(expected, offset) + kFailureAdvice + kFailingPartAdvice +
                                "Error: ROM write failed\nFINISHED\n" + kLastWordFailed + "\n";
    for (const char* verbosity : {"-v0", "-v1"}) {
        SCOPED_TRACE(verbosity);
        CardRun r = runOnCard(before, {verbosity, path}, machine);
        EXPECT_EQ(r.run.exitStatus, 1);
        std::string row = marks;
        row[offset / 128] = 'X';
        // The stuck bit spoils the BIOS in place too, so no board values are kept.
        EXPECT_EQ(r.run.err, verbosity == std::string("-v0")
                                 ? kNoIdentity + "\n" + failure
                                 : "Reading file '" + path + "'\n" + kNoIdentity + kFirstStoreLine + row + "\n" + failure);
        const auto written = static_cast<std::uint64_t>(std::count(marks.begin(), marks.end(), 'O'));
        EXPECT_EQ(r.reportNumber("pages_programmed"), written + PAGE_WRITE_TRIES - 1)
            << "the bad page written three times";
        EXPECT_NE(r.epromAfter[offset], expected[offset]);
    }
}

// What a failed walk tells the user to do: the same command again only when
// it cannot lose the board's subsystem IDs and memory clock, which the EPROM
// it leaves seldom holds a valid BIOS to give.
TEST(PageOutcome, TheAdviceAfterAFailedWalkKeepsTheBoardsValues) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::vector<std::uint8_t> expected = expectedEprom(sample("corvanta-ka-v1.1.rom"), before, {});
    const std::uint32_t offset = insideSecondWrittenPage(expectedMarks(before, expected, 0x8000, false));
    const std::string machine = stuckBitMachine(expected, offset);
    char at[24];
    std::snprintf(at, sizeof at, "at 0x%04x", static_cast<unsigned>(offset / 128 * 128));
    struct Case {
        std::vector<std::string> options;
        bool sameCommand;
    };
    const Case cases[] = {
        {{}, false},
        {{"-s0x7A7A", "-b0x0001"}, false},
        {{"-s0x7A7A", "-b0x0001", "-m100"}, true},
        {{"-r"}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.push_back("-v0");
        arguments.push_back(samplePath("corvanta-ka-v1.1.rom"));
        SCOPED_TRACE(arguments.front());
        CardRun r = runOnCard(before, arguments, machine);
        EXPECT_EQ(r.run.exitStatus, 1);
        const std::string advice =
            (c.sameCommand ? "; run the same command again now" : kFailureAdvice) + kFailingPartAdvice;
        EXPECT_NE(r.run.err.find(at + stuckBitText(expected, offset) + advice), std::string::npos) << r.run.err;
    }
}

// One stall of the bus inside page 0's load cuts it short; the page is
// written again whole and the run ends as a clean one, with the retry counted.
TEST(PageOutcome, APageLoadCutShortOnceIsWrittenAgainAndTheRunSucceeds) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> image = sample("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> expected = expectedEprom(image, before, {});
    const std::string machine = defaultMachineText() + "[[device.flash.stall]]\nbefore_store = 68\nus = 400\n";
    CardRun r = runOnCard(before, {path}, machine);
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    EXPECT_TRUE(r.epromAfter == expected);
    EXPECT_EQ(r.reportNumber("page_loads_cut_short"), 1u);
    std::string walk = expectedWalk(expectedMarks(before, expected, image.size(), false));
    const std::string noRetry = "(0 retried)";
    walk.replace(walk.find(noRetry), noRetry.size(), "(1 retried)");
    EXPECT_EQ(r.run.err, "Reading file '" + path + "'\n" + walk + "FINISHED\n" + kLastWordWritten);
}

}  // namespace
