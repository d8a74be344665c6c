// Programming a buffer into the flash EPROM with DATA# polling: by the JEDEC
// software-data-protection page write, or on a sector-erase part by sector
// erase and byte program. Either way the walk marks, counts and reports in
// 128-byte pages.
#pragma once

#include <cstdint>

#include "eprom/eprom_bus.h"
#include "eprom/flash_parts.h"

constexpr std::uint32_t ROM_PAGE_SIZE = 0x80;
constexpr std::uint8_t ROM_PAD_BYTE = 0xFA;

constexpr std::uint32_t SDP_FIRST_COMMAND_OFFSET = 0x5555;
constexpr std::uint8_t SDP_FIRST_COMMAND = 0xAA;
constexpr std::uint32_t SDP_SECOND_COMMAND_OFFSET = 0x2AAA;
constexpr std::uint8_t SDP_SECOND_COMMAND = 0x55;
constexpr std::uint32_t SDP_THIRD_COMMAND_OFFSET = 0x5555;
constexpr std::uint8_t SDP_PAGE_WRITE_COMMAND = 0xA0;
constexpr std::uint8_t DATA_POLLING_BIT = 0x80;

// DATA# polling gives a page this long on the host's clock to end its write
// cycle: ten times the longest write cycle of such parts.
constexpr std::uint64_t DATA_POLLING_LIMIT_US = 100000;

// A page whose read-back differs is written again whole, up to this many
// writes in all: a pause in a page load (an interrupt, another task) leaves a
// page short, and the part's page write can simply be repeated.
constexpr std::uint32_t PAGE_WRITE_TRIES = 3;

// A sector whose read-back differs is written again (erased again when it
// must be), up to this many tries in all.
constexpr std::uint32_t SECTOR_WRITE_TRIES = 3;

// The largest EPROM in whole pages: the most pages one walk records.
constexpr std::uint32_t ROM_MAX_PAGES = EPROM_BUS_MAX_SIZE / ROM_PAGE_SIZE;

// A page or sector that reads back wrong in at most this many bits, the same
// bits after every try, has cells that no longer take a write: a failing
// part. More than this many that never change are a part that took nothing.
constexpr std::uint32_t FEW_WRONG_BITS = 4;

// Bits of one byte that stay wrong: `mask` the bits, `value` what they read.
struct StuckBits {
    std::uint32_t offset;
    std::uint8_t mask;
    std::uint8_t value;
};

// What became of one page of the walk.
enum PageOutcome {
    PAGE_UNCHANGED,  // '.': equal to the EPROM and not programmed
    PAGE_WRITTEN,    // 'O': programmed and read back correctly
    PAGE_BAD,        // 'X' or "Sector not read back correctly": programmed, but not as loaded
};

struct PageReport {
    std::uint32_t offset;  // of the page's first byte
    PageOutcome outcome;
    char mark;             // the mark shown on the console, or 0 when marks are not shown
    std::uint32_t tries;   // writes made for it: 0 when unchanged, at most PAGE_WRITE_TRIES (SECTOR_WRITE_TRIES)
};

// The whole walk once it has stopped.
struct PageWalkResult {
    std::uint32_t stoppedAt;     // offset where the walk stopped: the bytes covered by the pages walked
    std::uint32_t pageCount;     // pages walked; `pages` holds the first ROM_MAX_PAGES of them
    std::uint32_t pagesWritten;  // pages programmed, good or bad
    std::uint32_t pagesRetried;  // of those, pages that needed more than one write
    std::uint32_t badPageCount;  // entries of `badPages`
    int vetoed;                  // 1 when beforeFirstStore stopped the walk
    int complete;                // 1 when every page was walked
    int writeProtected;          // 1 when the first page or sector written read back as it was: nothing taken
    int firstWriteFailed;        // 1 when the first page or sector written took some bytes but never read back right
    std::uint32_t sectorsErased;     // sector erases made (sector-erase parts)
    std::uint32_t bytesProgrammed;   // byte programs made (sector-erase parts)
    std::uint32_t stuckWrites;       // pages or sectors that kept the same few wrong bits on every try
    std::uint32_t otherBadWrites;    // pages or sectors that read back wrong otherwise
    std::uint32_t stuckByteCount;    // entries of `stuckBytes`: those of the first stuck page or sector
    StuckBits stuckBytes[FEW_WRONG_BITS];
    PageOutcome pages[ROM_MAX_PAGES];
    std::uint32_t badPages[ROM_MAX_PAGES];  // offsets of the bad pages, in walk order
};

// Who follows a walk besides the console. Every member may be null.
struct ProgrammingSink {
    void* context;
    // Once, just before the first store into the EPROM (the first page that
    // is programmed). Returning 0 stops the walk there, before any store.
    int (*beforeFirstStore)(void* context, std::uint32_t offset);
    // Each page, once its outcome is known (after its mark, if one is shown).
    void (*pageDone)(void* context, const PageReport& page);
    // Once, after a walk that started (and so ended its line), before
    // programImage returns.
    void (*walkDone)(void* context, const PageWalkResult& result);
    // While a page's write cycle is seen to run, its load complete: the walk
    // needs the bus for nothing for about `microseconds`, and a host may give
    // up the processor that long. Never called inside a load. Null: the walk
    // polls the part without a pause.
    void (*pause)(void* context, std::uint32_t microseconds);
};

struct ProgrammingSettings {
    int updateAll;                // -a: program every page, even the unchanged ones
    int showProgress;             // 1: the header line and the marks are shown
    const ProgrammingSink* sink;  // may be null
    const FlashPart* part;        // how the part is written; null: 128-byte page write
};

// Fills the rest of the last page of the first `length` bytes of `buffer`
// with the pad byte, as the walk programs it, and returns the length rounded
// up to a whole page. A negative length walks nothing, like 0.
std::uint32_t padToWholePage(std::int32_t length, std::uint8_t* buffer);

// Walks the first `length` bytes of `buffer` (padded in place to a whole
// page, so the buffer must hold that many bytes) over the EPROM on `bus`.
// Returns the bytes covered by the pages walked (the length rounded up to a
// multiple of 128 after a complete walk), or 0 when it cannot start.
// Fills `*result` when it is not null.
std::int32_t programImage(const EpromBus& bus, std::int32_t length, std::uint8_t* buffer,
                          const ProgrammingSettings& settings, PageWalkResult* result);
