// The flash EPROM's protocol: page writes, DATA# polling and the toggle bit,
// the byte-load timeout, the command sequence, protection and product ID mode.
#include <gtest/gtest.h>

#include "flash_driver.h"

using sim::FlashState;

// Plays stores and reads into a fresh flash model and checks its state, cells and counters after
// each exchange. A page write runs from the three command stores through the byte load to the
// write cycle, and polling the last loaded byte tells when the part is ready again. The model is
// told the time with each access, so a wait takes effect at the next store or read, and the state
// is looked at only after one. The tests lean on the default timings: a pause of 140 us keeps a
// load open, 151 us ends it, and a write cycle lasts 10 ms.
TEST(FlashPageWrite, ProgramsThePageAndNothingElse) {
    FlashDriver d;
    const auto data = pattern(0x10);
    d.programPage(0x200, data);
    EXPECT_EQ(d.flash.state, FlashState::Ready);
    EXPECT_EQ(d.cells(0x200, 128), data);
    EXPECT_EQ(d.cells(0x180, 128), std::vector<std::uint8_t>(128, 0xFF));
    EXPECT_EQ(d.cells(0x280, 128), std::vector<std::uint8_t>(128, 0xFF));
    EXPECT_EQ(d.flash.counters.pagesProgrammed, 1u);
    EXPECT_EQ(d.flash.counters.partialPageLoads, 0u);
    EXPECT_EQ(d.flash.counters.loadTimeouts, 0u);
    // Three command stores and 128 data bytes make 131.
    EXPECT_EQ(d.flash.counters.storesReached, 131u);
    for (std::uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(d.read(0x200 + i), data[i]) << i;
    }
}

TEST(FlashPageWrite, DataPollingComplementsBit7AndBit6TogglesUntilTheCycleEnds) {
    FlashDriver d;
    auto data = pattern(0x20);
    data.back() = 0xA5;  // bit 7 set: polling reads it as 0 while the cycle runs
    d.loadPage(0, data);
    d.wait(151);  // the load has ended, the write cycle runs
    // Two reads in a row are needed to see bit 6 toggle; a single read cannot tell a toggling bit
    // from a steady one.
    std::uint8_t first = d.read(127);
    std::uint8_t second = d.read(127);
    EXPECT_EQ(first & 0x80, 0);
    EXPECT_EQ(second & 0x80, 0);
    EXPECT_NE(first & 0x40, second & 0x40);
    EXPECT_EQ(d.flash.state, FlashState::WriteCycle);
    // The two reads have already used 2 us of the cycle, so 10000 us more is enough to pass its
    // end.
    d.wait(10000);
    EXPECT_EQ(d.read(127), 0xA5);
    EXPECT_EQ(d.read(127), 0xA5);  // no more toggling
    EXPECT_EQ(d.flash.state, FlashState::Ready);
}

TEST(FlashPageWrite, PollingTakesAboutTheWriteCycle) {
    FlashDriver d;
    const auto data = pattern(0x30);
    d.loadPage(0x80, data);
    const long reads = d.pollReady(0xFF, data.back());
    // The first read ends the load; then 10 ms of write cycle at 1 us a read.
    EXPECT_GE(reads, 9999);
    EXPECT_LE(reads, 10002);
}

TEST(FlashPageWrite, StoresDuringTheWriteCycleAreIgnored) {
    FlashDriver d;
    d.loadPage(0, pattern(1));
    // Long enough for the load to end. Without this wait the store to offset 5 would still belong
    // to the page load and replace the byte there.
    d.wait(200);
    d.store(5, 0x00);
    d.pollReady(127, pattern(1).back());
    EXPECT_EQ(d.cells(0, 128), pattern(1));
    EXPECT_EQ(d.flash.counters.storesIgnored, 1u);
}

TEST(FlashByteLoad, APauseLongerThanTheTimeoutSplitsTheLoad) {
    FlashDriver d;
    const auto data = pattern(0x40);
    d.command(sim::FLASH_PAGE_LOAD);
    for (std::uint32_t i = 0; i < 64; ++i) {
        d.store(i, data[i]);
    }
    d.wait(151);  // the load ends: the first half is programmed
    for (std::uint32_t i = 64; i < 128; ++i) {
        d.store(i, data[i]);  // these meet the write cycle
    }
    // Polling goes to byte 63, the last one the part accepted. The 64 late stores take only 12.8
    // us, so all of them fall inside the 10 ms cycle and are ignored.
    d.pollReady(63, data[63]);
    EXPECT_EQ(d.flash.counters.partialPageLoads, 1u);
    EXPECT_EQ(d.flash.counters.loadTimeouts, 1u);
    EXPECT_EQ(d.cells(0, 64), std::vector<std::uint8_t>(data.begin(), data.begin() + 64));
    EXPECT_EQ(d.cells(64, 64), std::vector<std::uint8_t>(64, 0xFF));
    EXPECT_EQ(d.flash.counters.storesIgnored, 64u);
}

TEST(FlashByteLoad, APauseWithinTheTimeoutKeepsTheLoadGoing) {
    FlashDriver d;
    const auto data = pattern(0x50);
    d.command(sim::FLASH_PAGE_LOAD);
    for (std::uint32_t i = 0; i < 128; ++i) {
        d.store(i, data[i]);
        if (i == 60) {
            d.wait(140);
        }
    }
    d.pollReady(127, data.back());
    EXPECT_EQ(d.cells(0, 128), data);
    EXPECT_EQ(d.flash.counters.partialPageLoads, 0u);
    // A load split by the pause would have begun its write cycle early; one cycle in all shows
    // that both parts of the data went into the same load.
    EXPECT_EQ(d.flash.counters.writeCyclesStarted, 1u);
}

TEST(FlashByteLoad, AStoreOutsideThePageEndsTheLoad) {
    FlashDriver d;
    d.command(sim::FLASH_PAGE_LOAD);
    d.store(0x100, 0x11);
    d.store(0x101, 0x22);
    // 0x100 lies in page 2 and 0x180 in page 3. This store closes the load at once and is itself
    // dropped, so no timeout is counted and 0x180 stays erased.
    d.store(0x180, 0x33);  // the next page
    EXPECT_EQ(d.flash.state, FlashState::WriteCycle);
    d.pollReady(0x101, 0x22);
    EXPECT_EQ(d.cells(0x100, 2), (std::vector<std::uint8_t>{0x11, 0x22}));
    EXPECT_EQ(d.flash.counters.partialPageLoads, 1u);
    EXPECT_EQ(d.flash.counters.loadTimeouts, 0u);
    EXPECT_EQ(d.flash.cells[0x180], 0xFF);
}

TEST(FlashByteLoad, ThePageCommandAloneProgramsNothing) {
    FlashDriver d;
    d.command(sim::FLASH_PAGE_LOAD);
    // Well past the byte-load timeout. The following read lets the model notice that the load
    // ended empty, and it returns to Ready without a write cycle.
    d.wait(1000);
    EXPECT_EQ(d.read(0), 0xFF);
    EXPECT_EQ(d.flash.state, FlashState::Ready);
    EXPECT_EQ(d.flash.counters.writeCyclesStarted, 0u);
}

struct Store {
    std::uint32_t offset;
    std::uint8_t value;
};

// Command sequences that must not open a page load; the data store after
// them is ignored and the part holds what it held.
TEST(FlashCommandSequence, BrokenSequencesLeaveThePartProtected) {
    // Each row departs from the valid AA, 55, A0 sequence in one way, so a failing row number
    // points to the check that let it through.
    const std::vector<std::vector<Store>> broken = {
        {{0x5555, 0xAA}, {0x2AAB, 0x55}, {0x5555, 0xA0}},  // second step at the wrong offset
        {{0x5555, 0xAA}, {0x2AAA, 0x54}, {0x5555, 0xA0}},  // second step with the wrong data
        {{0x5554, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}},  // first step at the wrong offset
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5556, 0xA0}},  // command at the wrong offset
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA1}},  // no such command
        {{0x5555, 0xAA}, {0x0010, 0x77}, {0x2AAA, 0x55}, {0x5555, 0xA0}},  // a stray store between the steps
        {{0x2AAA, 0x55}, {0x5555, 0xA0}},  // the first step left out
        {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xF0}, {0x5555, 0xA0}},  // a reset in place of the command
    };
    for (std::size_t row = 0; row < broken.size(); ++row) {
        // A new part for each row, so that a half-finished sequence or a counter from one row
        // cannot affect the next.
        FlashDriver d;
        for (const Store& s : broken[row]) {
            d.store(s.offset, s.value);
        }
        d.store(0x0010, 0x00);
        // Longer than the byte-load timeout and the write cycle together: a load opened by mistake
        // would have put 0x00 in the cell by the time of the read.
        d.wait(20000);
        EXPECT_EQ(d.read(0x0010), 0xFF) << "row " << row;
        EXPECT_EQ(d.flash.counters.writeCyclesStarted, 0u) << "row " << row;
        EXPECT_EQ(d.flash.state, FlashState::Ready) << "row " << row;
    }
}

TEST(FlashCommandSequence, ARepeatedFirstStepStartsTheSequenceAfresh) {
    FlashDriver d;
    d.store(0x5555, 0xAA);
    // The second AA breaks the expected order but is itself a valid first step, so the 55 that
    // follows still counts as the second.
    d.store(0x5555, 0xAA);
    d.store(0x2AAA, 0x55);
    d.store(0x5555, 0xA0);
    d.store(0x0010, 0x42);
    d.pollReady(0x10, 0x42);
    EXPECT_EQ(d.flash.cells[0x10], 0x42);
}

TEST(FlashProtection, WritesWithoutTheSequenceAreIgnored) {
    FlashDriver d({}, {}, pattern(7, 256));
    for (std::uint32_t i = 0; i < 128; ++i) {
        d.store(i, 0x00);
    }
    d.wait(20000);
    EXPECT_EQ(d.cells(0, 256), pattern(7, 256));
    // Ignored stores are counted as reached too, so the two counters agree when nothing is
    // accepted.
    EXPECT_EQ(d.flash.counters.storesIgnored, 128u);
    EXPECT_EQ(d.flash.counters.storesReached, 128u);
}

TEST(FlashProtection, AnUnprotectedPartTakesPlainStoresAsAPageLoad) {
    sim::FlashSettings settings;
    // With protection off, the first plain store opens the page load, and the usual page and
    // timeout rules apply from there.
    settings.softwareProtection = false;
    FlashDriver d(settings);
    const auto data = pattern(9);
    for (std::uint32_t i = 0; i < 128; ++i) {
        d.store(0x300 + i, data[i]);
    }
    d.pollReady(0x37F, data.back());
    EXPECT_EQ(d.cells(0x300, 128), data);
}

TEST(FlashProductId, EntryShowsTheCodesAndExitShowsTheArrayAgain) {
    sim::FlashSettings settings;
    // The codes differ from the array bytes at offsets 0 and 1, 0x60 and 0x63, so each read shows
    // which of the two the part is presenting. Offset 2 reads the array even in ID mode.
    settings.manufacturerCode = 0x1F;
    settings.deviceCode = 0x5D;
    FlashDriver d(settings, {}, pattern(0x60, 4));
    d.command(sim::FLASH_ID_ENTRY);
    EXPECT_EQ(d.read(0), 0x1F);
    EXPECT_EQ(d.read(1), 0x5D);
    EXPECT_EQ(d.read(2), pattern(0x60, 4)[2]);
    d.store(0x5555, 0xAA);  // a sequence in ID mode that is not the exit keeps it
    d.store(0x2AAA, 0x55);
    d.store(0x5555, 0xA0);
    EXPECT_EQ(d.flash.state, FlashState::ProductId);
    d.command(sim::FLASH_ID_EXIT);
    EXPECT_EQ(d.flash.state, FlashState::Ready);
    EXPECT_EQ(d.read(0), pattern(0x60, 4)[0]);
    EXPECT_EQ(d.read(1), pattern(0x60, 4)[1]);
}

TEST(FlashProductId, ASingleResetStoreAlsoEndsIdMode) {
    FlashDriver d;
    d.command(sim::FLASH_ID_ENTRY);
    // No unlock steps come first and the offset is arbitrary: the data value alone ends ID mode.
    d.store(0x1234, sim::FLASH_ID_EXIT);
    EXPECT_EQ(d.flash.state, FlashState::Ready);
    EXPECT_EQ(d.read(0), 0xFF);
}

TEST(FlashUnloadedBytes, EachSettingDecidesWhatTheRestOfThePageHolds) {
    const auto before = pattern(0x70);
    struct Row {
        sim::UnloadedBytes setting;
        bool keepsOld;
        bool erased;
    };
    // The old page holds no 0xFF, so a kept byte can never pass for an erased one and the two
    // counts below cannot overlap.
    for (const Row& row : {Row{sim::UnloadedBytes::Erased, false, true}, Row{sim::UnloadedBytes::Kept, true, false},
                           Row{sim::UnloadedBytes::Indeterminate, false, false}}) {
        sim::FlashSettings settings;
        settings.unloadedBytes = row.setting;
        FlashDriver d(settings, {}, before);
        d.programPage(0x10, {0x01, 0x02});  // two bytes of page 0
        EXPECT_EQ(d.flash.cells[0x10], 0x01);
        EXPECT_EQ(d.flash.cells[0x11], 0x02);
        int sameAsBefore = 0, erased = 0;
        for (std::uint32_t i = 0; i < 128; ++i) {
            if (i == 0x10 || i == 0x11) {
                continue;
            }
            sameAsBefore += d.flash.cells[i] == before[i];
            erased += d.flash.cells[i] == 0xFF;
        }
        // 126 is the page's 128 bytes less the two loaded. Comparing the truth of the full count
        // with the flag also checks that the other settings do not leave the whole rest of the
        // page that way.
        EXPECT_EQ(sameAsBefore == 126, row.keepsOld) << static_cast<int>(row.setting);
        EXPECT_EQ(erased == 126, row.erased) << static_cast<int>(row.setting);
        if (row.setting == sim::UnloadedBytes::Indeterminate) {
            // A few indeterminate bytes may match the old or the erased value by chance, so a
            // small number is allowed instead of none.
            EXPECT_LT(sameAsBefore, 10);
            EXPECT_LT(erased, 10);
        }
    }
}

TEST(FlashUnloadedBytes, IndeterminateBytesRepeatForOneSeed) {
    sim::FlashSettings settings;
    settings.unloadedBytes = sim::UnloadedBytes::Indeterminate;
    settings.seed = 99;
    // Two separate parts with the same settings, given the same stores: the 127 bytes not loaded
    // must come out equal, which keeps a run repeatable.
    FlashDriver a(settings), b(settings);
    a.programPage(0, {0x00});
    b.programPage(0, {0x00});
    EXPECT_EQ(a.cells(0, 128), b.cells(0, 128));
}
