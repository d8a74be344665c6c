#include "eprom/walk_state.h"

#include <cstdio>

#include "common/message_sink.h"
#include "eprom/rom_access.h"

namespace {

void printMark(const Walk& walk, const char* mark) {
    MessageSink& messages = messagesOf(walk.bus);
    messages.errText(mark);
    messages.flush(MessageStream::Error);
}

}  // namespace

bool marksShown(const Walk& walk) { return walk.settings.showProgress != 0; }

void finishPage(Walk& walk, std::uint32_t offset, PageOutcome outcome, const char* mark, std::uint32_t tries) {
    PageWalkResult& result = walk.result;
    if (marksShown(walk)) {
        printMark(walk, mark);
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

void storeByte(Walk& walk, std::uint32_t offset, std::uint8_t value) {
    walk.ioByte = value;
    writeRom(walk.bus, offset, &walk.ioByte, 1);
}

int partIsIdle(const EpromBus& bus, std::uint32_t offset, std::uint8_t* pollByte) {
    readRom(bus, offset, pollByte, 1);
    const std::uint8_t first = *pollByte;
    readRom(bus, offset, pollByte, 1);
    return ((first ^ *pollByte) & TOGGLE_BIT) == 0;
}

// When the limit passes, two more reads tell a part whose write cycle never
// ends (its toggle bit still toggles) from a page load that was cut short
// before its last byte, which leaves that byte erased, so bit 7 never turns.
WriteCycleEnd waitForBit7(const EpromBus& bus, std::uint32_t offset, std::uint8_t expected,
                          std::uint8_t* pollByte, std::uint64_t limitUs) {
    const std::uint64_t start = bus.microseconds(bus.context);
    for (;;) {
        readRom(bus, offset, pollByte, 1);
        if (((*pollByte ^ expected) & DATA_POLLING_BIT) == 0) {
            return CYCLE_ENDED;
        }
        if (bus.microseconds(bus.context) - start >= limitUs) {
            break;
        }
    }
    return partIsIdle(bus, offset, pollByte) ? BYTE_STAYS_WRONG : CYCLE_STILL_RUNS;
}
