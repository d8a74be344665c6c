// The page walk: compare each 128-byte page with the EPROM, program those that
// differ (or all of them) with the software-data-protection page write, wait
// for each write cycle by DATA# polling and mark every page on the console.
#include "eprom/page_programming.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eprom/rom_access.h"
#include "platform/host.h"

namespace {

void printMark(const char* mark) {
    std::fputs(mark, stderr);
    std::fflush(stderr);
}

// Fills the rest of the last page with the pad byte and returns the length
// rounded up to a whole page. A negative length walks nothing, like 0.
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

// The unlock and page-write commands, then the page itself, back to back:
// any pause here would end the part's page load early.
void loadPage(DeviceRecord* record, std::uint32_t offset, const std::uint8_t* page, std::uint8_t* commandByte) {
    *commandByte = SDP_FIRST_COMMAND;
    writeRom(record, SDP_FIRST_COMMAND_OFFSET, commandByte, 1);
    *commandByte = SDP_SECOND_COMMAND;
    writeRom(record, SDP_SECOND_COMMAND_OFFSET, commandByte, 1);
    *commandByte = SDP_PAGE_WRITE_COMMAND;
    writeRom(record, SDP_THIRD_COMMAND_OFFSET, commandByte, 1);
    writeRom(record, offset, page, ROM_PAGE_SIZE);
}

// DATA# polling on the last byte loaded until its bit 7 reads as written.
// Returns 1 then, or 0 when the write cycle has not ended within the limit.
int waitForWriteCycle(DeviceRecord* record, std::uint32_t lastOffset, std::uint8_t expected,
                      std::uint8_t* pollByte) {
    const std::uint64_t start = hostMicroseconds();
    for (;;) {
        readRom(record, lastOffset, pollByte, 1);
        if (((*pollByte ^ expected) & DATA_POLLING_BIT) == 0) {
            return 1;
        }
        if (hostMicroseconds() - start >= DATA_POLLING_LIMIT_US) {
            return 0;
        }
    }
}

// One walk under way: where it writes, how it reports, what it found.
struct Walk {
    DeviceRecord* record;
    const ProgrammingSettings& settings;
    PageWalkResult& result;
    std::uint8_t* scratch;
    std::uint8_t ioByte;
    int stored;  // 1 once a store into the EPROM has been made
};

bool marksShown(const Walk& walk) { return walk.settings.verbosity >= 1; }

// Shows the page's mark (when marks are shown), records its outcome and
// tells the sink.
void finishPage(Walk& walk, std::uint32_t offset, PageOutcome outcome, const char* mark) {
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
    if (outcome == PAGE_BAD && result.badPageCount < ROM_MAX_PAGES) {
        result.badPages[result.badPageCount++] = offset;
    }
    const ProgrammingSink* sink = walk.settings.sink;
    if (sink != nullptr && sink->pageDone != nullptr) {
        const PageReport report = {offset, outcome, marksShown(walk) ? mark[0] : '\0',
                                   outcome == PAGE_UNCHANGED ? 0u : 1u};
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

// Programs one page and checks it. Returns 0 when its write cycle never
// ended: a part in that state will not program the next page either.
int programPage(Walk& walk, std::uint32_t offset, const std::uint8_t* page) {
    DeviceRecord* record = walk.record;
    const std::uint32_t lastOffset = offset + ROM_PAGE_SIZE - 1;
    loadPage(record, offset, page, &walk.ioByte);
    const std::uint8_t expected = page[ROM_PAGE_SIZE - 1];
    if (!waitForWriteCycle(record, lastOffset, expected, &walk.ioByte)) {
        std::fputs("Sector not read back correctly\n", stderr);
        finishPage(walk, offset, PAGE_BAD, "X");
        return 0;
    }
    readRom(record, lastOffset, &walk.ioByte, 1);
    PageOutcome outcome = PAGE_WRITTEN;
    if (walk.ioByte != expected) {
        std::fputs("Sector not read back correctly\n", stderr);
        outcome = PAGE_BAD;
    }
    // The whole page is read back only for its mark.
    const char* mark = "O";
    if (marksShown(walk)) {
        readRom(record, offset, walk.scratch, ROM_PAGE_SIZE);
        if (romBytesDiffer(page, walk.scratch, ROM_PAGE_SIZE)) {
            mark = "X";
            outcome = PAGE_BAD;
        }
    }
    finishPage(walk, offset, outcome, mark);
    return 1;
}

}  // namespace

std::int32_t programImage(DeviceRecord* record, std::int32_t length, std::uint8_t* buffer,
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
    Walk walk = {record, settings, walked, scratch, 0, 0};
    if (marksShown(walk)) {
        std::fputs("Updating BIOS  ('.' = Unchanged  'O' = Good Write  'X' = Bad write)\n", stdout);
    }
    const std::uint32_t padded = padToWholePage(length, buffer);
    std::uint32_t offset = 0;
    for (; offset < padded; offset += ROM_PAGE_SIZE) {
        const std::uint8_t* page = buffer + offset;
        readRom(record, offset, scratch, ROM_PAGE_SIZE);
        if (settings.updateAll != 0 || romBytesDiffer(page, scratch, ROM_PAGE_SIZE)) {
            if (!mayStore(walk, offset) || !programPage(walk, offset, page)) {
                break;
            }
        } else {
            finishPage(walk, offset, PAGE_UNCHANGED, ".");
        }
    }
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
