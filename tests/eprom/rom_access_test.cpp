// readRom, writeRom, romBytesDiffer and dumpRom on the virtual card's window.
#include <gtest/gtest.h>

#include <cstring>

#include "eprom/rom_access.h"
#include "eprom_fixture.h"
#include "support/capture.h"

namespace {

// The tests drive the ROM helpers over the 64 KB window and judge them by return value, error text
// and recorded bus accesses. One table of limits feeds both the read and the write test: a request
// is carried out whole or refused with 0, a message and no access at all. Further tests fix the
// order of stores, with a flushing read after each once Memory 1 is mapped, and the dump, which
// fills the shared DumpBuffer. The byte compare works on plain arrays and needs no machine.
struct BoundsCase {
    const char* name;
    std::uint32_t offset;
    std::uint32_t length;
    bool accepted;
};

// A request fits when its end is at most 0x10000, worked out without wrapping. In 32 bits
// 0xFFFFFFFF + 2 gives 1 and 0x10 + 0xFFFFFFF8 gives 8, so a plain sum would let both through. An
// empty request may start at the end itself but not one byte later.
const BoundsCase BOUNDS_CASES[] = {
    {"whole window", 0, 0x10000, true},
    {"last byte", 0xFFFF, 1, true},
    {"one byte past the end", 0x10000, 1, false},
    {"two bytes over the end", 0xFFFF, 2, false},
    {"empty at the end", 0x10000, 0, true},
    {"empty past the end", 0x10001, 0, false},
    {"end wraps past 2^32", 0xFFFFFFFFu, 2, false},
    {"length wraps past 2^32", 0x10, 0xFFFFFFF8u, false},
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

class RomBoundsTest : public EpromTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(RomBoundsTest, ReadIsCopiedWholeOrRefusedUntouched) {
    const BoundsCase& c = GetParam();
    start(patternBytes(WINDOW_SIZE), {});
    // The 16 extra bytes keep destination[c.length] a valid index even when the whole window is
    // read.
    std::vector<std::uint8_t> destination(WINDOW_SIZE + 16, 0x5A);
    std::uint32_t result = 1;
    const CapturedOutput output =
        captureOutput([&] { result = readRom(bus(), c.offset, destination.data(), c.length); });

    EXPECT_EQ(output.out, "");
    if (c.accepted) {
        EXPECT_EQ(result, c.length);
        EXPECT_EQ(output.err, "");
        EXPECT_EQ(countOf(sim::TraceKind::Read8), c.length);
        // The remainder matters for the empty read at 0x10000: it becomes offset 0, inside the
        // window, and with length 0 nothing is compared.
        const std::vector<std::uint8_t> expected = epromBytes(c.offset % WINDOW_SIZE, c.length);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
        EXPECT_EQ(destination[c.length], 0x5A);
    } else {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(output.err, "Attempt to read beyond the end of ROM\n");
        // Not even the part that fits is read: 2 bytes at 0xFFFF leave the byte at 0xFFFF alone.
        EXPECT_TRUE(machine->trace().events.empty());
        EXPECT_EQ(destination, std::vector<std::uint8_t>(WINDOW_SIZE + 16, 0x5A));
    }
    EXPECT_EQ(countOf(sim::TraceKind::Write8), 0u);
}

TEST_P(RomBoundsTest, WriteIsStoredWholeOrRefusedUntouched) {
    const BoundsCase& c = GetParam();
    // The source holds 64 KB while one refused case asks for 0xFFFFFFF8 bytes, so the refusal has
    // to come before the source is read.
    const std::vector<std::uint8_t> source(WINDOW_SIZE, 0x00);
    std::uint32_t result = 1;
    const CapturedOutput output = captureOutput([&] { result = writeRom(bus(), c.offset, source.data(), c.length); });

    EXPECT_EQ(output.out, "");
    if (c.accepted) {
        EXPECT_EQ(result, c.length);
        EXPECT_EQ(output.err, "");
        EXPECT_EQ(countOf(sim::TraceKind::Write8), c.length);
    } else {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(output.err, "Attempt to write beyond the end of ROM\n");
        EXPECT_TRUE(machine->trace().events.empty());
    }
    // Memory 1 is not mapped here, so no flushing read follows a store.
    EXPECT_EQ(countOf(sim::TraceKind::Read8), 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, RomBoundsTest, ::testing::ValuesIn(BOUNDS_CASES),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // GoogleTest takes only letters, digits and underscores in a test
                                 // name, and each name once: "end wraps past 2^32" becomes
                                 // end_wraps_past_2_32. Entries must therefore still differ after
                                 // the change. The cast keeps a negative char out of isalnum,
                                 // where it would be undefined.
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

using RomAccessTest = EpromTest;

TEST_F(RomAccessTest, UnmappedWindowRefusesEveryByte) {
    record.epromRegion = MemoryRegion{};
    std::uint8_t byte = 0x33;
    std::uint32_t results[3] = {9, 9, 9};
    const CapturedOutput output = captureOutput([&] {
        results[0] = readRom(bus(), 0, &byte, 1);
        results[1] = writeRom(bus(), 0, &byte, 1);
        // A length of 0 fits even an empty region, so this call returns 0 without a message; only
        // the first two calls print one.
        results[2] = readRom(bus(), 0, &byte, 0);
    });
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], 0u);
    EXPECT_EQ(results[2], 0u);
    EXPECT_EQ(byte, 0x33);
    EXPECT_EQ(output.err, "Attempt to read beyond the end of ROM\nAttempt to write beyond the end of ROM\n");
    EXPECT_TRUE(machine->trace().events.empty());
}

TEST_F(RomAccessTest, StoresGoOutInOrderAloneWithoutMemory1) {
    const std::uint8_t source[] = {0x10, 0x20, 0x30, 0x40};
    writeRom(bus(), 0x1230, source, 4);
    EXPECT_EQ(accesses(), (std::vector<BusAccess>{store(0x1230, 0x10), store(0x1231, 0x20), store(0x1232, 0x30),
                                                  store(0x1233, 0x40)}));
}

TEST_F(RomAccessTest, EachStoreIsFollowedByOneReadOfMemory1WhenItIsMapped) {
    mapMemory1();
    const std::uint8_t source[] = {0x10, 0x20, 0x30};
    writeRom(bus(), 0x40, source, 3);
    // The value 0 stands for any byte read: the loop below sets the recorded reads to 0 too,
    // leaving kind, address and order to be compared.
    const BusAccess flush{sim::TraceKind::Read8, MEMORY1_BASE, 0};
    std::vector<BusAccess> seen = accesses();
    for (BusAccess& access : seen) {
        if (access.kind == sim::TraceKind::Read8) {
            access.value = 0;  // whatever the aperture holds
        }
    }
    EXPECT_EQ(seen, (std::vector<BusAccess>{store(0x40, 0x10), flush, store(0x41, 0x20), flush, store(0x42, 0x30),
                                            flush}));
}

TEST(RomBytesDifferTest, ComparesOnlyTheFirstCountBytes) {
    std::uint8_t first[128];
    std::uint8_t second[128];
    std::memset(first, 0x11, sizeof first);
    std::memset(second, 0x11, sizeof second);
    EXPECT_EQ(romBytesDiffer(first, second, 128), 0);
    // The last index tells the counts apart: 128 reaches it, 127 stops just short.
    second[127] = 0x12;
    EXPECT_EQ(romBytesDiffer(first, second, 128), 1);
    EXPECT_EQ(romBytesDiffer(first, second, 127), 0);
    second[0] = 0x00;
    EXPECT_EQ(romBytesDiffer(first, second, 1), 1);
    // The arrays now differ at index 0, yet a count of 0 or below compares nothing and reports
    // them equal.
    EXPECT_EQ(romBytesDiffer(first, second, 0), 0);
    EXPECT_EQ(romBytesDiffer(first, second, -5), 0);
}

TEST_F(RomAccessTest, DumpCopiesOneReadPerByteThenEndsTheLine) {
    start(patternBytes(WINDOW_SIZE, 9), {});
    std::int32_t result = 0;
    // 300 is no multiple of 128, so a dump that rounded to pages would show in the read count.
    const CapturedOutput output = captureOutput([&] { result = dumpRom(bus(), 300); });
    EXPECT_EQ(result, 300);
    EXPECT_EQ(output.err, "\n");
    EXPECT_EQ(countOf(sim::TraceKind::Read8), 300u);
    const std::vector<std::uint8_t> expected = epromBytes(0, 300);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), DumpBuffer));
    EXPECT_EQ(DumpBuffer[300], 0);
}

TEST_F(RomAccessTest, DumpPastTheWindowRefusesTheExtraBytesAndKeepsToItsBuffer) {
    std::int32_t result = 0;
    const CapturedOutput output = captureOutput([&] { result = dumpRom(bus(), 0x10002); });
    // The result is the count asked for, including the two refused bytes. Each of those brings its
    // own message, since the dump asks for one byte at a time.
    EXPECT_EQ(result, 0x10002);
    EXPECT_EQ(output.err, "Attempt to read beyond the end of ROM\nAttempt to read beyond the end of ROM\n\n");
    EXPECT_EQ(countOf(sim::TraceKind::Read8), 0x10000u);
    // The blank part reads 0xFF, so the last slot still holds the window's last byte after the two
    // refusals.
    EXPECT_EQ(DumpBuffer[0xFFFF], 0xFF);
}

}  // namespace
