// The page walk: compare each 128-byte page with the EPROM, program those that
// differ (or all of them) with the software-data-protection page write, wait
// for each write cycle by DATA# polling and mark every page on the console.
#include "eprom/page_programming.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eprom/rom_access.h"

namespace {

void printMark(const char* mark) {
    std::fputs(mark, stderr);
    std::fflush(stderr);
}

// The unlock and page-write commands, then the page itself, back to back:
// any pause here would end the part's page load early.
void loadPage(const EpromBus& bus, std::uint32_t offset, const std::uint8_t* page, std::uint8_t* commandByte) {
    *commandByte = SDP_FIRST_COMMAND;
    writeRom(bus, SDP_FIRST_COMMAND_OFFSET, commandByte, 1);
    *commandByte = SDP_SECOND_COMMAND;
    writeRom(bus, SDP_SECOND_COMMAND_OFFSET, commandByte, 1);
    *commandByte = SDP_PAGE_WRITE_COMMAND;
    writeRom(bus, SDP_THIRD_COMMAND_OFFSET, commandByte, 1);
    writeRom(bus, offset, page, ROM_PAGE_SIZE);
}

// Bit 6 of reads in a write cycle toggles from one read to the next.
constexpr std::uint8_t TOGGLE_BIT = 0x40;

// Two reads in a row: 1 when bit 6 stands still, so no write cycle runs.
int partIsIdle(const EpromBus& bus, std::uint32_t offset, std::uint8_t* pollByte) {
    readRom(bus, offset, pollByte, 1);
    const std::uint8_t first = *pollByte;
    readRom(bus, offset, pollByte, 1);
    return ((first ^ *pollByte) & TOGGLE_BIT) == 0;
}

enum WriteCycleEnd {
    CYCLE_ENDED,       // the last byte's bit 7 reads as written
    CYCLE_STILL_RUNS,  // the polling limit passed and the toggle bit still toggles
    BYTE_STAYS_WRONG,  // the limit passed, the part is idle, the byte reads wrong
};

// DATA# polling on the last byte loaded until its bit 7 reads as written.
// When the limit passes, two more reads tell a part whose write cycle never
// ends (its toggle bit still toggles) from a page load that was cut short
// before its last byte, which leaves that byte erased, so bit 7 never turns.
WriteCycleEnd waitForWriteCycle(const EpromBus& bus, std::uint32_t lastOffset, std::uint8_t expected,
                                std::uint8_t* pollByte) {
    const std::uint64_t start = bus.microseconds(bus.context);
    for (;;) {
        readRom(bus, lastOffset, pollByte, 1);
        if (((*pollByte ^ expected) & DATA_POLLING_BIT) == 0) {
            return CYCLE_ENDED;
        }
        if (bus.microseconds(bus.context) - start >= DATA_POLLING_LIMIT_US) {
            break;
        }
    }
    return partIsIdle(bus, lastOffset, pollByte) ? BYTE_STAYS_WRONG : CYCLE_STILL_RUNS;
}

// Waits, within the polling limit, for the toggle bit to stand still: a
// page that read back wrong may have polled complete on a byte that its
// load never reached while the part was still programming. Returns 0 when
// the part is still busy at the limit.
int waitUntilIdle(const EpromBus& bus, std::uint32_t offset, std::uint8_t* pollByte) {
    const std::uint64_t start = bus.microseconds(bus.context);
    while (!partIsIdle(bus, offset, pollByte)) {
        if (bus.microseconds(bus.context) - start >= DATA_POLLING_LIMIT_US) {
            return 0;
        }
    }
    return 1;
}

// One walk under way: where it writes, how it reports, what it found.
struct Walk {
    const EpromBus& bus;
    const ProgrammingSettings& settings;
    PageWalkResult& result;
    std::uint8_t* scratch;
    std::uint8_t ioByte;
    int stored;  // 1 once a store into the EPROM has been made
};

bool marksShown(const Walk& walk) { return walk.settings.showProgress != 0; }

// Shows the page's mark (when marks are shown), records its outcome and
// tells the sink.
void finishPage(Walk& walk, std::uint32_t offset, PageOutcome outcome, const char* mark, std::uint32_t tries) {
    PageWalkResult& result = walk.result;
    if (marksShown(walk)) {
        printMark(mark);
    }
    if (result.pageCount < ROM_MAX_PAGES) {
        result.pages[result.pageCount] = outcome;
    }
    ++result.pageCount;
    if (outcome != PAGE_UNCHANGED) {
        ++result.pagesWritten;
    }
    if (tries > 1) {
        ++result.pagesRetried;
    }
    if (outcome == PAGE_BAD && result.badPageCount < ROM_MAX_PAGES) {
        result.badPages[result.badPageCount++] = offset;
    }
    const ProgrammingSink* sink = walk.settings.sink;
    if (sink != nullptr && sink->pageDone != nullptr) {
        const PageReport report = {offset, outcome, marksShown(walk) ? mark[0] : '\0', tries};
        sink->pageDone(sink->context, report);
    }
}

// 1 when the walk may store into the EPROM: the sink's first-store hook is
// asked once, before the first store.
int mayStore(Walk& walk, std::uint32_t offset) {
    if (walk.stored) {
        return 1;
    }
    const ProgrammingSink* sink = walk.settings.sink;
    if (sink != nullptr && sink->beforeFirstStore != nullptr && !sink->beforeFirstStore(sink->context, offset)) {
        walk.result.vetoed = 1;
        return 0;
    }
    walk.stored = 1;
    return 1;
}

enum PageWrite {
    PAGE_WRITE_GOOD,      // the whole page reads back as loaded
    PAGE_WRITE_WRONG,     // the write cycle ended; the page reads back otherwise
    PAGE_WRITE_NO_CYCLE,  // the last byte never read as written, the part idle
    PAGE_WRITE_HUNG,      // the write cycle never ended
};

// One page write: the burst, the wait for its write cycle, the page read
// back whole. `lastByteWrong` tells whether the last byte read back wrong.
PageWrite writePageOnce(Walk& walk, std::uint32_t offset, const std::uint8_t* page, int* lastByteWrong) {
    const EpromBus& bus = walk.bus;
    const std::uint32_t lastOffset = offset + ROM_PAGE_SIZE - 1;
    loadPage(bus, offset, page, &walk.ioByte);
    const std::uint8_t expected = page[ROM_PAGE_SIZE - 1];
    const WriteCycleEnd end = waitForWriteCycle(bus, lastOffset, expected, &walk.ioByte);
    *lastByteWrong = 1;
    if (end == CYCLE_STILL_RUNS) {
        return PAGE_WRITE_HUNG;
    }
    if (end == BYTE_STAYS_WRONG) {
        return PAGE_WRITE_NO_CYCLE;
    }
    readRom(bus, lastOffset, &walk.ioByte, 1);
    *lastByteWrong = walk.ioByte != expected;
    readRom(bus, offset, walk.scratch, ROM_PAGE_SIZE);
    if (!romBytesDiffer(page, walk.scratch, ROM_PAGE_SIZE)) {
        return PAGE_WRITE_GOOD;
    }
    return waitUntilIdle(bus, lastOffset, &walk.ioByte) ? PAGE_WRITE_WRONG : PAGE_WRITE_HUNG;
}

// Programs one page, again while it reads back wrong (PAGE_WRITE_TRIES
// writes at most), and marks it. Returns 0 when the walk must stop: the
// part's write cycle never ended, or its last byte never read as written on
// any try, so the next page would fare no better.
int programPage(Walk& walk, std::uint32_t offset, const std::uint8_t* page) {
    std::uint32_t tries = 0;
    int lastByteWrong = 0;
    PageWrite write = PAGE_WRITE_WRONG;
    while (write != PAGE_WRITE_GOOD && write != PAGE_WRITE_HUNG && tries < PAGE_WRITE_TRIES) {
        write = writePageOnce(walk, offset, page, &lastByteWrong);
        ++tries;
    }
    if (write == PAGE_WRITE_GOOD) {
        finishPage(walk, offset, PAGE_WRITTEN, "O", tries);
        return 1;
    }
    if (lastByteWrong) {
        std::fputs("Sector not read back correctly\n", stderr);
    }
    finishPage(walk, offset, PAGE_BAD, "X", tries);
    return write == PAGE_WRITE_WRONG;
}

}  // namespace

std::uint32_t padToWholePage(std::int32_t length, std::uint8_t* buffer) {
    if (length <= 0) {
        return 0;
    }
    std::uint32_t padded = static_cast<std::uint32_t>(length);
    const std::uint32_t rest = padded % ROM_PAGE_SIZE;
    if (rest != 0) {
        for (std::uint32_t i = padded; i < padded + ROM_PAGE_SIZE - rest; ++i) {
            buffer[i] = ROM_PAD_BYTE;
        }
        padded += ROM_PAGE_SIZE - rest;
    }
    return padded;
}

std::int32_t programImage(const EpromBus& bus, std::int32_t length, std::uint8_t* buffer,
                          const ProgrammingSettings& settings, PageWalkResult* result) {
    std::uint8_t* scratch = static_cast<std::uint8_t*>(std::malloc(ROM_PAGE_SIZE));
    if (scratch == nullptr) {
        std::fputs("Memory allocation error.\n", stderr);
        if (result != nullptr) {
            std::memset(result, 0, sizeof *result);
        }
        return 0;
    }
    PageWalkResult walked{};
    Walk walk = {bus, settings, walked, scratch, 0, 0};
    if (marksShown(walk)) {
        std::fputs("Updating BIOS  ('.' = Unchanged  'O' = Good Write  'X' = Bad write)\n", stdout);
    }
    const std::uint32_t padded = padToWholePage(length, buffer);
    std::uint32_t offset = 0;
    for (; offset < padded; offset += ROM_PAGE_SIZE) {
        const std::uint8_t* page = buffer + offset;
        readRom(bus, offset, scratch, ROM_PAGE_SIZE);
        if (settings.updateAll != 0 || romBytesDiffer(page, scratch, ROM_PAGE_SIZE)) {
            if (!mayStore(walk, offset) || !programPage(walk, offset, page)) {
                break;
            }
        } else {
            finishPage(walk, offset, PAGE_UNCHANGED, ".", 0);
        }
    }
    walked.complete = offset >= padded;
    std::fputs("\n", stderr);
    std::free(scratch);
    walked.stoppedAt = offset;
    if (settings.sink != nullptr && settings.sink->walkDone != nullptr) {
        settings.sink->walkDone(settings.sink->context, walked);
    }
    if (result != nullptr) {
        *result = walked;
    }
    return static_cast<std::int32_t>(offset);
}
