// The exact bus sequence of one programmed page: the compare, the three
// commands and 128 stores back to back, DATA# polling paced by the clock,
// the check of the last byte and the read-back.
#include <gtest/gtest.h>

#include "eprom/page_programming.h"
#include "eprom_fixture.h"
#include "support/capture.h"

namespace {

using sim::TraceKind;

BusAccess windowRead(std::uint32_t offset, std::uint8_t value) {
    return {TraceKind::Read8, ROM_WINDOW + offset, value};
}

using PageSequenceTest = EpromTest;

TEST_F(PageSequenceTest, OneProgrammedPageMakesExactlyTheProtocolsAccesses) {
    const std::uint32_t page = 3 * ROM_PAGE_SIZE;
    std::vector<std::uint8_t> buffer(page, 0xFF);  // pages 0 to 2 equal the blank part
    const std::vector<std::uint8_t> data = patternBytes(ROM_PAGE_SIZE, 0x41);
    buffer.insert(buffer.end(), data.begin(), data.end());

    std::int32_t result = 0;
    const CapturedOutput output =
        captureOutput([&] { result = programPages(static_cast<std::int32_t>(buffer.size()), buffer.data(), 0); });
    EXPECT_EQ(result, static_cast<std::int32_t>(buffer.size()));
    EXPECT_EQ(output.err, "...O\n");

    std::vector<BusAccess> expected;
    for (std::uint32_t i = 0; i < page + ROM_PAGE_SIZE; ++i) {  // four compares of a blank part
        expected.push_back(windowRead(i, 0xFF));
    }
    expected.push_back(store(0x5555, 0xAA));
    expected.push_back(store(0x2AAA, 0x55));
    expected.push_back(store(0x5555, 0xA0));
    for (std::uint32_t i = 0; i < ROM_PAGE_SIZE; ++i) {
        expected.push_back(store(page + i, data[i]));
    }
    const std::vector<BusAccess> seen = accesses();
    ASSERT_GT(seen.size(), expected.size());
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), seen.begin())) << "compare, commands and page stores";

    // Polling: the clock is read once to start the bound and once after each
    // read that still shows the write cycle; it ends on the first read whose
    // bit 7 is that of the last byte loaded.
    const std::uint32_t last = page + ROM_PAGE_SIZE - 1;
    std::size_t at = expected.size();
    ASSERT_EQ(seen[at++].kind, TraceKind::ClockRead);
    std::size_t busyPolls = 0;
    while (at < seen.size() && seen[at].physical == ROM_WINDOW + last &&
           ((seen[at].value ^ data.back()) & DATA_POLLING_BIT) != 0) {
        ++at;
        ASSERT_LT(at, seen.size());
        ASSERT_EQ(seen[at++].kind, TraceKind::ClockRead);
        ++busyPolls;
    }
    EXPECT_GT(busyPolls, 1000u);  // a 10 ms write cycle at 1.1 us a poll
    std::vector<BusAccess> tail{windowRead(last, data.back()), windowRead(last, data.back())};
    for (std::uint32_t i = 0; i < ROM_PAGE_SIZE; ++i) {
        tail.push_back(windowRead(page + i, data[i]));
    }
    EXPECT_EQ(std::vector<BusAccess>(seen.begin() + static_cast<std::ptrdiff_t>(at), seen.end()), tail)
        << "the completing poll, the check and the read-back";

    // The polling lasted the write cycle and no longer than one poll beyond it.
    const std::vector<sim::TraceEvent> reads = machine->trace().ofKind(TraceKind::Read8);
    const std::vector<sim::TraceEvent> writes = machine->trace().ofKind(TraceKind::Write8);
    const std::uint64_t completingPollNs = reads[reads.size() - ROM_PAGE_SIZE - 2].timeNs;
    const std::uint64_t cycleNs = completingPollNs - writes.back().timeNs;
    EXPECT_GE(cycleNs, 10'000'000u);
    EXPECT_LT(cycleNs, 10'000'000u + 5'000u);
    EXPECT_EQ(counters().pagesProgrammed, 1u);
    EXPECT_EQ(counters().storesIgnored, 0u);
}

// Without marks the page is still read back whole: a byte wrong in the
// middle of it must not pass in silence.
TEST_F(PageSequenceTest, VerbosityZeroStillReadsThePageBackWhole) {
    verbosity = 0;
    std::vector<std::uint8_t> buffer = patternBytes(ROM_PAGE_SIZE);
    captureOutput([&] { programPages(ROM_PAGE_SIZE, buffer.data(), 0); });
    const std::vector<BusAccess> seen = accesses();
    ASSERT_GT(seen.size(), ROM_PAGE_SIZE + 2);
    // The walk ends with the completing poll and the check of the last byte,
    // then the whole page.
    std::vector<BusAccess> tail{windowRead(ROM_PAGE_SIZE - 1, buffer.back()), windowRead(ROM_PAGE_SIZE - 1, buffer.back())};
    for (std::uint32_t i = 0; i < ROM_PAGE_SIZE; ++i) {
        tail.push_back(windowRead(i, buffer[i]));
    }
    EXPECT_EQ(std::vector<BusAccess>(seen.end() - static_cast<std::ptrdiff_t>(tail.size()), seen.end()), tail);
    EXPECT_EQ(countOf(TraceKind::Read8) - 2 - 2 * ROM_PAGE_SIZE,
              (countOf(TraceKind::ClockRead) - 1));  // besides the compare and the read-back, busy polls
}

}  // namespace
