// The host line before a walk that may take a while: how long at most, and
// in how many pages or sectors, so that a slow part (an erase of a 64 KB
// sector takes up to 15 s, and its marks come only when it is done) is not
// taken for a hung one. Shown beside the line that names the card written.
#pragma once

#include <cstdint>

#include "app/run.h"

// Walks that may take longer than this get the line; a walk of the whole
// EPROM of the cards' own AT29C512 (512 pages, 10 ms each at most) stays below.
constexpr std::uint64_t WALK_TIME_NOTICE_US = 10000000;

// From verbosity 1, when the walk of the first `imageLength` bytes of the
// run's image over its EPROM as read may take longer than WALK_TIME_NOTICE_US.
void announceWalkTime(const Run& run, std::int32_t imageLength);
