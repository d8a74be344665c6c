// The EPROM layer's marks and messages go to the sink its bus names, and
// none of them to the process's streams.
#include <gtest/gtest.h>

#include <vector>

#include "eprom/page_comparison.h"
#include "eprom/rom_access.h"
#include "support/capture.h"

namespace {

// Four pages of memory that reads back what it holds.
struct FourPages {
    // Filled with one value, so an image copied from the cells differs only where a test changes
    // it.
    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(4 * ROM_PAGE_SIZE, 0x11);
};

// The bus keeps a bare pointer to memory, which must therefore outlive it. The callbacks index the
// cells without a range check, so an offset has to be held against the bus's size before it
// reaches them. The clock stands still at 0.
EpromBus busOver(FourPages& memory, MessageSink* messages) {
    return {&memory, static_cast<std::uint32_t>(memory.cells.size()),
            [](void* context, std::uint32_t offset) { return static_cast<FourPages*>(context)->cells[offset]; },
            [](void* context, std::uint32_t offset, std::uint8_t value) {
                static_cast<FourPages*>(context)->cells[offset] = value;
            },
            [](void*) { return std::uint64_t{0}; }, messages};
}

}  // namespace

TEST(WalkMessages, TheMarksAndTheBusMessagesGoToTheBussSink) {
    FourPages memory;
    std::vector<std::uint8_t> image = memory.cells;
    image[2 * ROM_PAGE_SIZE + 5] = 0x22;  // the third page differs
    CapturingSink sink;
    const EpromBus bus = busOver(memory, &sink);
    PageComparison comparison{};
    std::uint8_t byte = 0;
    const CapturedOutput streams = captureOutput([&] {
        comparePages(bus, static_cast<std::int32_t>(image.size()), image.data(), ComparisonSettings{0, 1, nullptr}, &comparison);
        // The cells end at offset 4 * ROM_PAGE_SIZE - 1, so this read of a single byte already
        // starts one past the end.
        readRom(bus, 4 * ROM_PAGE_SIZE, &byte, 1);
    });
    // The row of marks is closed by its newline before the message, and the one string proves that
    // both reached the same sink in that order.
    EXPECT_EQ(sink.err, "..W.\nAttempt to read beyond the end of ROM\n");
    EXPECT_EQ(sink.out, "");
    EXPECT_EQ(streams.out + streams.err, "") << "nothing past the sink";
    EXPECT_EQ(comparison.differingCount, 1u);
}

TEST(WalkMessages, ABusWithoutASinkWritesToTheProcesssStreams) {
    FourPages memory;
    const EpromBus bus = busOver(memory, nullptr);
    std::uint8_t byte = 0;
    // The offset equals the size of the part, so the write is refused and the message falls back
    // to the process's stderr.
    const CapturedOutput streams = captureOutput([&] { writeRom(bus, 4 * ROM_PAGE_SIZE, &byte, 1); });
    EXPECT_EQ(streams.err, "Attempt to write beyond the end of ROM\n");
}
