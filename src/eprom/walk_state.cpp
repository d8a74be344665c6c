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

WrongBits wrongBits(std::uint32_t offset, const std::uint8_t* wanted, const std::uint8_t* got, std::uint32_t size) {
    WrongBits wrong{};
    for (std::uint32_t i = 0; i < size && wrong.bits <= FEW_WRONG_BITS; ++i) {
        const auto mask = static_cast<std::uint8_t>(wanted[i] ^ got[i]);
        if (mask == 0) {
            continue;
        }
        for (std::uint8_t bit = mask; bit != 0; bit = static_cast<std::uint8_t>(bit & (bit - 1))) {
            ++wrong.bits;
        }
        if (wrong.bytes < FEW_WRONG_BITS) {
            wrong.at[wrong.bytes++] = {offset + i, mask, static_cast<std::uint8_t>(got[i] & mask)};
        }
    }
    return wrong;
}

namespace {

bool sameBits(const WrongBits& a, const WrongBits& b) {
    if (a.bits != b.bits || a.bytes != b.bytes) {
        return false;
    }
    for (std::uint32_t i = 0; i < a.bytes; ++i) {
        if (a.at[i].offset != b.at[i].offset || a.at[i].mask != b.at[i].mask || a.at[i].value != b.at[i].value) {
            return false;
        }
    }
    return true;
}

}  // namespace

void StuckCheck::afterTry(const WrongBits& now) {
    const bool few = now.bits > 0 && now.bits <= FEW_WRONG_BITS;
    stuck = stuck && few && (tries == 0 || sameBits(last, now));
    last = now;
    ++tries;
}

void noteBadWrite(Walk& walk, const StuckCheck& check) {
    PageWalkResult& result = walk.result;
    if (!check.stuckNow()) {
        ++result.otherBadWrites;
        return;
    }
    if (result.stuckWrites++ == 0) {
        result.stuckByteCount = check.last.bytes;
        for (std::uint32_t i = 0; i < check.last.bytes; ++i) {
            result.stuckBytes[i] = check.last.at[i];
        }
    }
}

void noteWriteProtection(Walk& walk, int tookNothing, int stuck, const std::uint8_t* data, const std::uint8_t* before,
                         std::uint32_t size) {
    std::uint32_t differing = 0;
    for (std::uint32_t at = 0; at < size; at += ROM_PAGE_SIZE) {
        const std::uint32_t span = size - at < ROM_PAGE_SIZE ? size - at : ROM_PAGE_SIZE;
        differing += romBytesDiffer(data + at, before + at, static_cast<std::int32_t>(span)) != 0 ? 1 : 0;
    }
    if (tookNothing) {
        walk.untaken += differing;
        walk.result.writeProtected = !stuck || walk.untaken > 1;
        return;
    }
    walk.result.writeProtected = 0;
    if (differing > 0) {
        walk.taken = 1;
    }
}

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
    // After one consent the hook is not asked again; a veto leaves stored at 0.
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
    // Reads of 0x40 and 0x00 differ in bit 6, so the part is busy; 0x80 twice means idle.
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
        // The clock is checked after the read, so even a limit of 0 polls once.
        if (bus.microseconds(bus.context) - start >= limitUs) {
            break;
        }
    }
    return partIsIdle(bus, offset, pollByte) ? BYTE_STAYS_WRONG : CYCLE_STILL_RUNS;
}
