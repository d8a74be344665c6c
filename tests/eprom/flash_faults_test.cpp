// Pages that do not program as they should: stuck bits, data that polls
// complete but reads back wrong, a write cycle that never ends, a slow one,
// and a bus stall that ends a page load early.
#include <gtest/gtest.h>

#include <functional>

#include "eprom/page_programming.h"
#include "eprom_fixture.h"
#include "support/capture.h"

namespace {

const char SECTOR[] = "Sector not read back correctly\n";
constexpr std::uint32_t PAGES = 3;

class FlashFaultTest : public EpromTest {
  protected:
    void program(const sim::FlashFaults& faults) {
        start({}, faults);
        output = captureOutput(
            [&] { result = programPages(static_cast<std::int32_t>(buffer.size()), buffer.data(), 0); });
    }

    // Time from the last store to the window to the last access of the walk.
    std::uint64_t nsAfterLastStore() const {
        const std::vector<sim::TraceEvent> writes = machine->trace().ofKind(sim::TraceKind::Write8);
        return machine->trace().events.back().timeNs - writes.back().timeNs;
    }

    std::vector<std::uint8_t> buffer = patternBytes(PAGES * ROM_PAGE_SIZE);
    std::int32_t result = -1;
    CapturedOutput output;
};

// A stuck bit that holds byte `offset` away from the buffer's value.
sim::StuckBits stuckAgainst(const std::vector<std::uint8_t>& buffer, std::uint32_t offset, std::uint8_t mask) {
    return {offset, mask, static_cast<std::uint8_t>(~buffer[offset] & mask)};
}

sim::FlashFaults withStuckBit(const sim::StuckBits& stuck) {
    sim::FlashFaults faults;
    faults.stuckBits = {stuck};
    return faults;
}

sim::FlashFaults withBadReadback(int page, std::uint8_t flippedBits) {
    sim::FlashFaults faults;
    faults.badReadback = {true, page};
    faults.badReadbackMask = flippedBits;
    return faults;
}

struct BadPageCase {
    const char* name;
    std::function<sim::FlashFaults(const std::vector<std::uint8_t>&)> faults;
    std::int32_t verbosity;
    std::string err;
};

void PrintTo(const BadPageCase& c, std::ostream* os) { *os << c.name; }

// Page 1 comes out wrong every time: it is written PAGE_WRITE_TRIES times,
// marked once, and the walk goes on; the result still covers every page.
const BadPageCase BAD_PAGE_CASES[] = {
    {"stuck bit in the last byte",
     [](const auto& b) { return withStuckBit(stuckAgainst(b, 255, 0x01)); }, 1,
     std::string("O") + SECTOR + "XO\n"},
    {"stuck bit inside the page",
     [](const auto& b) { return withStuckBit(stuckAgainst(b, 130, 0x10)); }, 1, "OXO\n"},
    {"bit 7 complete but bit 0 wrong",
     [](const auto&) { return withBadReadback(1, 0x01); }, 1,
     std::string("O") + SECTOR + "XO\n"},
    {"bit 7 complete but bit 6 wrong, quiet",
     [](const auto&) { return withBadReadback(1, 0x40); }, 0,
     std::string(SECTOR) + "\n"},
};

class BadPageTest : public FlashFaultTest, public ::testing::WithParamInterface<BadPageCase> {};

TEST_P(BadPageTest, IsReportedAndTheWalkGoesOn) {
    verbosity = GetParam().verbosity;
    program(GetParam().faults(buffer));
    EXPECT_EQ(output.err, GetParam().err);
    EXPECT_EQ(result, static_cast<std::int32_t>(PAGES * ROM_PAGE_SIZE));
    EXPECT_EQ(counters().writeCyclesStarted, PAGES + PAGE_WRITE_TRIES - 1);
    EXPECT_EQ(epromBytes(2 * ROM_PAGE_SIZE, ROM_PAGE_SIZE),
              std::vector<std::uint8_t>(buffer.begin() + 2 * ROM_PAGE_SIZE, buffer.end()));
}

INSTANTIATE_TEST_SUITE_P(Faults, BadPageTest, ::testing::ValuesIn(BAD_PAGE_CASES));

TEST_F(FlashFaultTest, WriteCycleThatNeverEndsStopsTheWalkAtItsPage) {
    sim::FlashFaults faults;
    faults.hangingWriteCycle = {true, 1};
    program(faults);
    EXPECT_EQ(output.err, std::string("O") + SECTOR + "X\n");
    EXPECT_EQ(result, static_cast<std::int32_t>(ROM_PAGE_SIZE));
    EXPECT_EQ(counters().writeCyclesStarted, 2u);  // page 2 was never started
    EXPECT_EQ(machine->trace().dropped, 0u);
    const std::vector<sim::TraceEvent> writes = machine->trace().ofKind(sim::TraceKind::Write8);
    EXPECT_EQ(writes.back().physical, ROM_WINDOW + 2 * ROM_PAGE_SIZE - 1);
    // Polling gave up once the bound had passed, and soon after.
    EXPECT_GE(nsAfterLastStore(), DATA_POLLING_LIMIT_US * 1000);
    EXPECT_LT(nsAfterLastStore(), DATA_POLLING_LIMIT_US * 1000 + 10'000);
}

// The polled bit never turns, but the part is idle (its toggle bit is
// still): the page is tried again like any bad page, and when no try brings
// the bit round the walk stops there.
TEST_F(FlashFaultTest, StuckDataPollingBitIsTriedAgainThenStopsTheWalk) {
    verbosity = 0;
    program(withStuckBit(stuckAgainst(buffer, ROM_PAGE_SIZE - 1, 0x80)));
    EXPECT_EQ(output.err, std::string(SECTOR) + "\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(counters().writeCyclesStarted, PAGE_WRITE_TRIES);
    EXPECT_EQ(counters().pagesProgrammed, PAGE_WRITE_TRIES);
}

TEST_F(FlashFaultTest, SlowWriteCycleOfFiftyMillisecondsStillSucceeds) {
    sim::FlashFaults faults;
    faults.slowWriteCycle = {true, 2};
    faults.slowWriteCycleUs = 50000;
    program(faults);
    EXPECT_EQ(output.err, "OOO\n");
    EXPECT_EQ(result, static_cast<std::int32_t>(PAGES * ROM_PAGE_SIZE));
    EXPECT_EQ(epromBytes(0, PAGES * ROM_PAGE_SIZE), buffer);
    EXPECT_GE(nsAfterLastStore(), 50'000'000u);
}

TEST_F(FlashFaultTest, BusStallEndingAPageLoadEarlyIsCaughtByTheReadBackAndWrittenAgain) {
    // The stall holds back the store of byte 64 of page 0 past the part's
    // byte-load time, so only bytes 0 to 63 are programmed. Bytes 63 and 127
    // carry bit 7, so polling waits for the short page's cycle to end.
    buffer[63] = 0x83;
    buffer[127] = 0x9A;
    sim::FlashFaults faults;
    faults.stalls = {{3 + 64 + 1, 200}};  // longer than the part's 150 us byte-load time
    PageWalkResult walk{};
    output = captureOutput([&] {
        start({}, faults);
        result = programPages(static_cast<std::int32_t>(buffer.size()), buffer.data(), 0, &walk);
    });
    EXPECT_EQ(output.err, "OOO\n") << "the second write of page 0 is good";
    EXPECT_EQ(result, static_cast<std::int32_t>(PAGES * ROM_PAGE_SIZE));
    EXPECT_EQ(counters().partialPageLoads, 1u);
    EXPECT_EQ(counters().loadTimeouts, 1u);
    EXPECT_EQ(counters().writeCyclesStarted, PAGES + 1);
    EXPECT_EQ(walk.pagesRetried, 1u);
    EXPECT_EQ(walk.badPageCount, 0u);
    EXPECT_EQ(epromBytes(0, PAGES * ROM_PAGE_SIZE), buffer);
    // Every load, the second one of page 0 too, is its three commands and 128
    // stores with no other access and no clock read between them.
    std::vector<std::size_t> bursts;
    bool inBurst = false;
    for (const BusAccess& access : accesses()) {
        const bool isStore = access.kind == sim::TraceKind::Write8;
        if (isStore && (bursts.empty() || !inBurst)) bursts.push_back(0);
        if (isStore) ++bursts.back();
        inBurst = isStore;
    }
    EXPECT_EQ(bursts, std::vector<std::size_t>(PAGES + 1, 3 + ROM_PAGE_SIZE));
}

// A stall that cuts a page load short before its last byte leaves that byte
// erased: DATA# polling never sees bit 7 turn, yet the part is idle. The page
// is written again, not taken for a part that never ends its write cycle.
TEST_F(FlashFaultTest, PageLoadCutBeforeItsLastByteIsWrittenAgain) {
    buffer[127] = 0x1A;  // bit 7 clear, so an erased 0xFF never polls complete
    sim::FlashFaults faults;
    faults.stalls = {{3 + 100 + 1, 200}};
    program(faults);
    EXPECT_EQ(output.err, "OOO\n");
    EXPECT_EQ(result, static_cast<std::int32_t>(PAGES * ROM_PAGE_SIZE));
    EXPECT_EQ(counters().writeCyclesStarted, PAGES + 1);
    EXPECT_EQ(epromBytes(0, PAGES * ROM_PAGE_SIZE), buffer);
}

}  // namespace
