// What a page that does not read back right does to a whole run of the real
// binary: a lasting fault fails the run at every verbosity; a transient one
// is written again and the run succeeds.
#include <gtest/gtest.h>

#include "expected_run.h"
#include "eprom/page_programming.h"
#include "run_fixture.h"

namespace {

std::string defaultMachineText() {
    return readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml");
}

const std::string kFailureAdvice =
    "; run the same command again now, and do not switch off or reboot: the card runs its old BIOS only until "
    "the next reset\n";

// A stuck bit in the middle of page 0 (not its last byte, which is all that
// verbosity 0 used to check) holds it away from the personalised image.
TEST(PageOutcome, AByteWrongInsideAPageFailsTheRunAtEveryVerbosity) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> expected = expectedEprom(sample("corvanta-ka-v1.1.rom"), before, {});
    const std::uint32_t offset = 0x40;
    const std::string machine = defaultMachineText() + "[[device.flash.stuck_bits]]\noffset = " +
                                std::to_string(offset) + "\nmask = 0x10\nvalue = " +
                                std::to_string(~expected[offset] & 0x10) + "\n";
    const std::string failure =
        "romsmith: the EPROM was not written correctly: 1 page(s) not read back correctly at 0x0000" + kFailureAdvice +
        "Error: ROM write failed\nFINISHED\n";
    for (const char* verbosity : {"-v0", "-v1"}) {
        SCOPED_TRACE(verbosity);
        CardRun r = runOnCard(before, {verbosity, path}, machine);
        EXPECT_EQ(r.run.exitStatus, 1);
        const std::string marks = expectedMarks(before, expected, 0x8000, false);
        ASSERT_EQ(marks[0], 'O');
        const std::string row = "X" + marks.substr(1);
        // The stuck bit spoils the BIOS in place too, so no board values are kept.
        EXPECT_EQ(r.run.err, verbosity == std::string("-v0")
                                 ? kNoIdentity + "\n" + failure
                                 : "Reading file '" + path + "'\n" + kNoIdentity + kFirstStoreLine + row + "\n" + failure);
        EXPECT_EQ(r.reportNumber("pages_programmed"), 2u + PAGE_WRITE_TRIES - 1) << "page 0 written three times";
        EXPECT_NE(r.epromAfter[offset], expected[offset]);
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
    EXPECT_EQ(r.run.err, "Reading file '" + path + "'\n" + walk + "FINISHED\n");
}

}  // namespace
