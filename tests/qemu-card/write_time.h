// The figure of a full write in the guest: how long it took against the
// part's own limit, the pages' write cycles plus the accesses the program
// must make at the cost one access from the guest was measured to have.
#pragma once

#include <cstdint>
#include <string>

struct AccessCost {
    std::uint64_t samples = 0;  // gaps between two stores of one page load
    double medianUs = 0;
    double maxUs = 0;
    std::uint64_t longerThanBound = 0;  // gaps longer than the bound asked for
};

// From romsmith-card's trace: the gaps between back-to-back EPROM stores,
// counting those longer than `boundUs` (a part's byte-load window).
AccessCost storeGaps(const std::string& tracePath, double boundUs = 150);

// The accesses the program must make for each page it writes: 128 reads to
// compare, the three command stores and 128 data stores, one poll at the
// least, one read of the last byte and 128 reads to check the page.
constexpr std::uint64_t ACCESSES_PER_WRITTEN_PAGE = 128 + 3 + 128 + 1 + 1 + 128;
// Before the first page the program reads the whole EPROM once, the BIOS in place.
constexpr std::uint64_t ROM_IN_PLACE_READS = 65536;

std::string writeTimeFigure(double seconds, std::uint64_t pages, std::uint64_t writeCycleUs, const AccessCost& cost);
