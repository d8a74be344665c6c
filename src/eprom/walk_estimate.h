// How long a walk may take at most, worked out before it from the part's
// table times: every page or sector the walk will store into (those that
// differ from the EPROM as read, every one with -a), each at its longest
// write cycle, or its longest erase and a byte program for every byte of it.
// Retries of a page or sector that reads back wrong come on top.
#pragma once

#include <cstdint>

#include "eprom/flash_parts.h"

struct WalkEstimate {
    std::uint32_t units;     // pages or sectors to store into
    std::uint32_t unitSize;  // the part's page or sector, in bytes
    int bySector;            // 1: sectors, erased and programmed byte by byte
    std::uint64_t longestUs;
};

// The estimate for writing the first `length` bytes of `image` (padded to a
// whole 128-byte page as the walk pads it) over `eprom`, the EPROM as read
// (as many bytes as the part's pages or sectors cover, up to 64 KB);
// `updateAll`: -a, every page or sector is stored into.
WalkEstimate estimateWalk(const FlashPart& part, const std::uint8_t* image, const std::uint8_t* eprom,
                          std::uint32_t length, int updateAll);
