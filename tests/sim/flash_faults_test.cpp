// Each flash fault, as a programmer meets it.
#include <gtest/gtest.h>

#include "flash_driver.h"
#include "seam_fixture.h"

// Sets one flash fault per test and checks both what a programmer reads back and what the cells
// and counters hold. The first tests drive the bare model through FlashDriver, which keeps its own
// time; the last two go through the machine's ROM window and read its clock and counters instead.
// The faults are filled in first, because the driver and the machine take them when they are set
// up.
TEST(FlashFaults, StuckBitsHoldTheirValueThroughAWrite) {
    sim::FlashFaults faults;
    faults.stuckBits.push_back({0x105, 0x81, 0x01});  // bit 7 stuck at 0, bit 0 at 1
    FlashDriver d({}, faults);
    EXPECT_EQ(d.flash.cells[0x105], 0x7F);  // the blank part already shows them
    auto data = pattern(0, 128);
    data[5] = 0xF0;
    d.programPage(0x100, data);
    EXPECT_EQ(d.read(0x105), 0x71);
    EXPECT_EQ(d.read(0x104), data[4]);
}

TEST(FlashFaults, AHangingWriteCycleNeverEndsOnItsPage) {
    sim::FlashFaults faults;
    // Page numbers count 128-byte pages, so 2 is the page at 0x100. Programming page 0 first shows
    // that the fault keeps to its own page.
    faults.hangingWriteCycle = {true, 2};
    FlashDriver d({}, faults);
    const auto data = pattern(0x11);
    d.programPage(0x000, data);  // page 0 is fine
    EXPECT_EQ(d.cells(0, 128), data);
    d.loadPage(0x100, data);  // page 2
    EXPECT_EQ(d.pollReady(0x17F, data.back(), 200000), -1);  // 200 ms of polling
    EXPECT_EQ(d.flash.state, sim::FlashState::WriteCycle);
    EXPECT_EQ(d.flash.counters.pagesProgrammed, 1u);
}

TEST(FlashFaults, ASlowWriteCycleTakesItsOwnTime) {
    sim::FlashFaults faults;
    // Page -1 matches any page. At 1 us a read, a 30000 us cycle needs about 30000 polls, which
    // stays within pollReady's default limit of 100000.
    faults.slowWriteCycle = {true, -1};
    faults.slowWriteCycleUs = 30000;
    FlashDriver d({}, faults);
    const auto data = pattern(0x12);
    d.loadPage(0, data);
    const long reads = d.pollReady(127, data.back());
    EXPECT_GE(reads, 29999);
    EXPECT_LE(reads, 30002);
    EXPECT_EQ(d.cells(0, 128), data);
}

TEST(FlashFaults, BadReadbackPollsCompleteButOtherBitsAreWrong) {
    sim::FlashFaults faults;
    faults.badReadback = {true, 1};
    faults.badReadbackMask = 0x84;  // bit 7 is never flipped
    FlashDriver d({}, faults);
    const auto data = pattern(0x13);
    d.loadPage(0x80, data);
    EXPECT_GT(d.pollReady(0xFF, data.back()), 0);
    for (std::uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(d.read(0x80 + i), data[i] ^ 0x04) << i;
    }
}

TEST_F(SeamTest, ABusStallBeforeAStoreSplitsThePageLoad) {
    sim::FlashFaults faults;
    faults.stalls.push_back({3 + 66, 200});  // the 69th store: the 66th page byte
    start(oneCardMachine(faults));
    const std::uintptr_t rom = openRomWindow();
    const auto data = pattern(0x14);
    const std::uint64_t before = machine->nowUs();
    programPage(rom, 0, data);
    EXPECT_GE(machine->nowUs() - before, 200u);
    // Byte 127 arrives during the write cycle and is lost, yet polling ends: the expected byte is
    // 0x91 and the erased cell 0xFF, and both have bit 7 set.
    EXPECT_TRUE(pollReady(rom + 127, data.back()));
    const auto cells = machine->eprom(CARD_SLOT);
    EXPECT_EQ(std::vector<std::uint8_t>(cells.begin(), cells.begin() + 65),
              std::vector<std::uint8_t>(data.begin(), data.begin() + 65));
    EXPECT_EQ(cells[65], 0xFF);
    const sim::FlashCounters counters = machine->flashCounters(CARD_SLOT);
    EXPECT_EQ(counters.partialPageLoads, 1u);
    EXPECT_EQ(counters.loadTimeouts, 1u);
    EXPECT_EQ(counters.storesReached, 131u);
}

TEST_F(SeamTest, APowerCutStopsTheRunWithThePageProgrammed) {
    sim::FlashFaults faults;
    faults.powerCutAfterPages = 2;
    start(oneCardMachine(faults));
    const std::uintptr_t rom = openRomWindow();
    programPage(rom, 0, pattern(1));
    EXPECT_TRUE(pollReady(rom + 127, pattern(1).back()));
    programPage(rom, 128, pattern(2));
    // The cut comes as the second page's cycle completes, so it surfaces in the poll and not in
    // the stores; the cells already hold the page.
    EXPECT_THROW(pollReady(rom + 255, pattern(2).back()), sim::PowerCut);
    const auto cells = machine->eprom(CARD_SLOT);
    EXPECT_EQ(std::vector<std::uint8_t>(cells.begin() + 128, cells.begin() + 256), pattern(2));
    EXPECT_EQ(machine->flashCounters(CARD_SLOT).pagesProgrammed, 2u);
}
