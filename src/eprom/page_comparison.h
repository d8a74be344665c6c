// The page walk's comparison without its stores: which 128-byte pages of an
// image differ from the EPROM, for a run that verifies the card, or which
// the write would program and which sectors it would erase, for a run that
// rehearses a write on it (a dry run). Nothing is ever stored into the EPROM.
#pragma once

#include <cstdint>

#include "eprom/eprom_bus.h"
#include "eprom/flash_parts.h"
#include "eprom/page_programming.h"

struct PageComparison {
    std::uint32_t pageCount;                 // pages compared
    std::uint32_t differingCount;            // pages that differ (a dry run: that the write would program)
    std::uint32_t differing[ROM_MAX_PAGES];  // their offsets, in walk order
    std::uint32_t sectorsErased;             // a dry run on a sector-erase part: sectors the write would erase
};

struct ComparisonSettings {
    int everyPage;  // -a: a write would program every page, so each one counts
    int showMarks;  // 1: a mark per page, '.' equal and 'W' to be written, then a new line
    // The part a write would write with (a dry run): its pages are written
    // whole, its sectors erased where a byte must gain a bit, and every
    // 128-byte page of an erased sector programmed. Null: 128-byte pages.
    const FlashPart* part;
};

// Compares the first `length` bytes of `buffer` (padded in place to a whole
// page, as the walk pads it) with the EPROM on `bus`, page by page, reading
// only. Fills `*result`.
void comparePages(const EpromBus& bus, std::int32_t length, std::uint8_t* buffer, const ComparisonSettings& settings,
                  PageComparison* result);
