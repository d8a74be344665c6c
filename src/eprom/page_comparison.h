// The page walk's comparison without its stores: which 128-byte pages of an
// image differ from the EPROM, for a run that verifies the card or rehearses
// a write on it (a dry run). Nothing is ever stored into the EPROM.
#pragma once

#include <cstdint>

#include "eprom/eprom_bus.h"
#include "eprom/page_programming.h"

struct PageComparison {
    std::uint32_t pageCount;                 // pages compared
    std::uint32_t differingCount;            // pages that differ (or, with everyPage, all of them)
    std::uint32_t differing[ROM_MAX_PAGES];  // their offsets, in walk order
};

struct ComparisonSettings {
    int everyPage;  // -a: a write would program every page, so each one counts
    int showMarks;  // 1: a mark per page, '.' equal and 'W' to be written, then a new line
};

// Compares the first `length` bytes of `buffer` (padded in place to a whole
// page, as the walk pads it) with the EPROM on `bus`, page by page, reading
// only. Fills `*result`.
void comparePages(const EpromBus& bus, std::int32_t length, std::uint8_t* buffer, const ComparisonSettings& settings,
                  PageComparison* result);
