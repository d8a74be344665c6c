// The page walk of programImage: padding, which pages are programmed, the
// result and the progress output.
#include <gtest/gtest.h>

#include <string>

#include "eprom/page_programming.h"
#include "eprom_fixture.h"
#include "support/capture.h"

namespace {

// Each test chooses what the virtual EPROM holds, blank or loaded through start, and sends a
// buffer through the program helper, which runs programPages with its output captured. The outcome
// is then checked from several sides: the returned length, the marks on the error stream, the
// machine's counters or trace, and often the cells themselves. Buffer and length travel apart,
// because the walk writes its padding into the caller's buffer and the tests look at the bytes
// beyond it. Contents must be loaded before the buffer is altered or walked.
const char HEADER[] = "Updating BIOS  ('.' = Unchanged  'O' = Good Write  'X' = Bad write)\n";
// Two pages of 128 bytes, so a walk that pads or runs a page too far still lands in memory the
// test owns and can inspect.
constexpr std::size_t GUARD = 256;
constexpr std::uint8_t GUARD_BYTE = 0x5A;

struct Outcome {
    // No test expects -1, so a run that assigned no result cannot pass for an empty walk, which
    // gives 0.
    std::int32_t result = -1;
    CapturedOutput output;
};

class PageWalkTest : public EpromTest {
  protected:
    // The buffer must have room for the length rounded up to a whole page: with a length of 100
    // the walk also writes indexes 100 to 127.
    Outcome program(std::vector<std::uint8_t>& buffer, std::int32_t length, int updateAll) {
        Outcome run;
        run.output = captureOutput([&] { run.result = programPages(length, buffer.data(), updateAll); });
        return run;
    }
};

struct LengthCase {
    std::int32_t length;
    // The length rounded up to a multiple of 128: 100 gives 128, 65535 gives 65536, and 0 stays 0.
    std::uint32_t padded;
};

// GoogleTest finds this by argument lookup and prints the length in place of the struct's raw
// bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << "length " << c.length; }

class PageWalkLengthTest : public PageWalkTest, public ::testing::WithParamInterface<LengthCase> {};

// On a blank part every page differs, so every page walked is programmed.
TEST_P(PageWalkLengthTest, PadsTheLastPageAndProgramsEveryPageWalked) {
    const LengthCase& c = GetParam();
    // The largest case makes 67072 stores besides its reads; the counters checked below do not
    // depend on the trace.
    machine->trace().enabled = false;
    std::vector<std::uint8_t> buffer = patternBytes(c.length);
    // The bytes from the length up to the padded end begin as guard bytes too, so the padding
    // found there later is the walk's own work.
    buffer.resize(c.padded + GUARD, GUARD_BYTE);
    const Outcome run = program(buffer, c.length, 0);

    EXPECT_EQ(run.result, static_cast<std::int32_t>(c.padded));
    for (std::uint32_t i = c.length; i < c.padded; ++i) {
        ASSERT_EQ(buffer[i], ROM_PAD_BYTE) << "index " << i;
    }
    for (std::size_t i = c.padded; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], GUARD_BYTE) << "index " << i << " lies past the padded length";
    }
    const std::uint32_t pages = c.padded / ROM_PAGE_SIZE;
    EXPECT_EQ(counters().pagesProgrammed, pages);
    EXPECT_EQ(counters().partialPageLoads, 0u);
    // Three command stores and 128 data stores a page: 131 for a length of 100, 512 * 131 = 67072
    // for 65536.
    EXPECT_EQ(counters().storesReached, pages * (3 + ROM_PAGE_SIZE));
    const std::vector<std::uint8_t> cells = machine->eprom(CARD_SLOT);
    // The buffer is compared as the walk left it, so the padding must have reached the EPROM as
    // well.
    EXPECT_TRUE(std::equal(cells.begin(), cells.begin() + c.padded, buffer.begin()));
    EXPECT_TRUE(std::all_of(cells.begin() + c.padded, cells.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(run.output.out, HEADER);
    EXPECT_EQ(run.output.err, std::string(pages, 'O') + "\n");
}

INSTANTIATE_TEST_SUITE_P(Lengths, PageWalkLengthTest,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{100, 128}, LengthCase{128, 128},
                                           LengthCase{65535, 65536}, LengthCase{65536, 65536}));

TEST_F(PageWalkTest, UnchangedPagesReceiveNoStoreAtAll) {
    std::vector<std::uint8_t> buffer = patternBytes(4 * ROM_PAGE_SIZE);
    start(buffer, {});
    buffer[2 * ROM_PAGE_SIZE + 5] ^= 0x01;  // only page 2 differs, in one byte
    const Outcome run = program(buffer, static_cast<std::int32_t>(buffer.size()), 0);

    EXPECT_EQ(run.result, 4 * 128);
    EXPECT_EQ(run.output.err, "..O.\n");
    EXPECT_EQ(counters().pagesProgrammed, 1u);
    // Command stores fall outside page 2 and are let through by offset; any other store must lie
    // in 0x100 to 0x17F, the 128 bytes of page 2.
    for (const sim::TraceEvent& event : machine->trace().ofKind(sim::TraceKind::Write8)) {
        const std::uint32_t offset = event.physical - ROM_WINDOW;
        const bool command = offset == SDP_FIRST_COMMAND_OFFSET || offset == SDP_SECOND_COMMAND_OFFSET;
        ASSERT_TRUE(command || offset / ROM_PAGE_SIZE == 2) << "store at window offset " << offset;
    }
    EXPECT_EQ(countOf(sim::TraceKind::Write8), 3 + ROM_PAGE_SIZE);  // the whole page, not the one byte
    EXPECT_EQ(epromBytes(0, 4 * ROM_PAGE_SIZE), buffer);
}

TEST_F(PageWalkTest, EpromAlreadyHoldingTheBufferIsOnlyRead) {
    std::vector<std::uint8_t> buffer = patternBytes(0x10000);
    start(buffer, {});
    machine->trace().enabled = false;
    const Outcome run = program(buffer, 0x10000, 0);

    EXPECT_EQ(run.result, 0x10000);
    // With the trace off, the counter is what shows that no store went out, commands included.
    EXPECT_EQ(counters().storesReached, 0u);
    EXPECT_EQ(run.output.out, HEADER);
    EXPECT_EQ(run.output.err, std::string(512, '.') + "\n");
}

TEST_F(PageWalkTest, UpdateAllProgramsEqualPagesToo) {
    std::vector<std::uint8_t> buffer = patternBytes(3 * ROM_PAGE_SIZE);
    start(buffer, {});
    const Outcome run = program(buffer, static_cast<std::int32_t>(buffer.size()), 1);

    EXPECT_EQ(run.result, 3 * 128);
    EXPECT_EQ(run.output.err, "OOO\n");
    EXPECT_EQ(counters().pagesProgrammed, 3u);
    EXPECT_EQ(countOf(sim::TraceKind::Write8), 3 * (3 + ROM_PAGE_SIZE));
    EXPECT_EQ(epromBytes(0, 3 * ROM_PAGE_SIZE), buffer);
}

TEST_F(PageWalkTest, VerbosityZeroPrintsOnlyTheFinalNewline) {
    verbosity = 0;
    std::vector<std::uint8_t> buffer = patternBytes(3 * ROM_PAGE_SIZE);
    // Only page 0 matches the EPROM, so pages 1 and 2 are programmed; with no marks printed, the
    // counter has to show it.
    start(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + ROM_PAGE_SIZE), {});
    const Outcome run = program(buffer, static_cast<std::int32_t>(buffer.size()), 0);

    EXPECT_EQ(run.result, 3 * 128);
    EXPECT_EQ(run.output.out, "");
    EXPECT_EQ(run.output.err, "\n");
    EXPECT_EQ(counters().pagesProgrammed, 2u);
    EXPECT_EQ(epromBytes(0, 3 * ROM_PAGE_SIZE), buffer);
}

TEST_F(PageWalkTest, EmptyBufferAtVerbosityZeroStillEndsTheLine) {
    verbosity = 0;
    std::vector<std::uint8_t> buffer(GUARD, GUARD_BYTE);
    // Update-all is set, yet a length of 0 leaves no page to force.
    const Outcome run = program(buffer, 0, 1);

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output.out, "");
    EXPECT_EQ(run.output.err, "\n");
    EXPECT_TRUE(machine->trace().events.empty());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(GUARD, GUARD_BYTE));
}

// A negative length walks nothing and pads nothing, as a length of 0 does.
TEST_F(PageWalkTest, NegativeLengthTouchesNeitherBufferNorPart) {
    std::vector<std::uint8_t> buffer(GUARD, GUARD_BYTE);
    const Outcome run = program(buffer, -5, 1);

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output.err, "\n");
    EXPECT_TRUE(machine->trace().events.empty());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(GUARD, GUARD_BYTE));
}

}  // namespace
