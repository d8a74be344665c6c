// What the page walk and the sector walk share: the walk under way, how a
// 128-byte page's outcome is shown and recorded, the one question before the
// first store, and waiting for the part by DATA# polling.
#pragma once

#include <cstdint>

#include "eprom/eprom_bus.h"
#include "eprom/page_programming.h"

// Bit 6 of reads in a write cycle or an erase toggles from one read to the next.
constexpr std::uint8_t TOGGLE_BIT = 0x40;

// One walk under way: where it writes, how it reports, what it found.
struct Walk {
    const EpromBus& bus;
    const ProgrammingSettings& settings;
    PageWalkResult& result;
    std::uint8_t* scratch;
    std::uint8_t ioByte;
    int stored;  // 1 once a store into the EPROM has been made
    int taken;   // 1 once a page or sector read back otherwise than before the walk: the part takes writes
    std::uint32_t untaken;  // 128-byte pages that differ, in pages or sectors that took nothing
};

// After the tries of a page or sector of `size` bytes at `data` (its bytes
// before the walk at `before`): whether it took nothing on every try, and
// whether its few wrong bits stayed the same. Write protection when it took
// nothing, unless it differed in only a few bits and is the first 128-byte
// page that differs to take nothing; sets the walk's `taken` when the part
// took it.
void noteWriteProtection(Walk& walk, int tookNothing, int stuck, const std::uint8_t* data, const std::uint8_t* before,
                         std::uint32_t size);

// The bits of a page or sector read back that differ from those wanted.
struct WrongBits {
    std::uint32_t bits;   // how many; counting stops past FEW_WRONG_BITS
    std::uint32_t bytes;  // entries of `at`
    StuckBits at[FEW_WRONG_BITS];
};

WrongBits wrongBits(std::uint32_t offset, const std::uint8_t* wanted, const std::uint8_t* got, std::uint32_t size);

// Follows the tries of one page or sector: 1 while every try so far read
// back with the same few wrong bits.
struct StuckCheck {
    int tries = 0;
    int stuck = 1;
    WrongBits last{};
    void afterTry(const WrongBits& now);
    bool stuckNow() const { return tries > 0 && stuck != 0; }
};

// Records a page or sector that read back wrong after its last try: stuck
// (its bits named in the result, for the first one) or otherwise.
void noteBadWrite(Walk& walk, const StuckCheck& check);

bool marksShown(const Walk& walk);

// Shows the 128-byte page's mark (when marks are shown), records its
// outcome and tells the sink.
void finishPage(Walk& walk, std::uint32_t offset, PageOutcome outcome, const char* mark, std::uint32_t tries);

// 1 when the walk may store into the EPROM: the sink's first-store hook is
// asked once, before the first store.
int mayStore(Walk& walk, std::uint32_t offset);

// Stores one command byte.
void storeByte(Walk& walk, std::uint32_t offset, std::uint8_t value);

// Two reads in a row: 1 when bit 6 stands still, so no write cycle runs.
int partIsIdle(const EpromBus& bus, std::uint32_t offset, std::uint8_t* pollByte);

enum WriteCycleEnd {
    CYCLE_ENDED,       // the polled byte's bit 7 reads as expected
    CYCLE_STILL_RUNS,  // the polling limit passed and the toggle bit still toggles
    BYTE_STAYS_WRONG,  // the limit passed, the part is idle, the byte reads wrong
};

// DATA# polling at `offset` until its bit 7 equals that of `expected`, for
// at most `limitUs` on the host's clock; then two more reads tell a part that
// is still busy from one that is idle with the byte wrong.
WriteCycleEnd waitForBit7(const EpromBus& bus, std::uint32_t offset, std::uint8_t expected,
                          std::uint8_t* pollByte, std::uint64_t limitUs);

// The sector walk over the padded buffer; returns the offset where it stopped.
std::uint32_t walkSectors(Walk& walk, const FlashPart& part, const std::uint8_t* buffer, std::uint32_t padded);
