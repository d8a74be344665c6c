// Which region answers a physical address: an index of the live modelled
// ranges of every function, rebuilt from those ranges (not from every
// device) whenever a function's decoding changes, so that a look-up costs
// a binary search however many functions sit on the bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/region_ops.h"

namespace sim {

// A range one function decodes now, with the region behind it. Where ranges
// overlap, the lowest rank answers.
struct MappedRange {
    std::uint64_t rank = 0;
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    RegionOps* region = nullptr;
    std::size_t device = 0;  // index on the bus
    int bar = 0;             // 0-4, or ROM_BAR_INDEX
};

class AddressMap {
  public:
    // Replaces every range of `device` with `ranges`.
    void setDevice(std::size_t device, const std::vector<MappedRange>& ranges);
    void clear();
    // The range that answers `physical`, if any.
    const MappedRange* find(std::uint32_t physical) const;

  private:
    struct Segment {
        std::uint64_t start = 0;
        std::uint64_t end = 0;  // exclusive
        std::size_t range = 0;  // index into ranges_
    };
    void rebuild();
    // Appends [start, end) answered by `range`, joined to the last segment where they meet.
    void addSegment(std::uint64_t start, std::uint64_t end, std::size_t range);
    std::vector<MappedRange> ranges_;
    std::vector<Segment> segments_;  // disjoint, in address order
};

}  // namespace sim
