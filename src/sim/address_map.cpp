/*
 * Keeps the live ranges in one list and derives from it a sorted list of disjoint segments, each
 * naming the range that answers there. setDevice swaps one device's ranges and rebuilds the
 * segments at once, and find then needs a single binary search. Segments refer to ranges by index,
 * so the two lists must change together.
 */
#include "sim/address_map.h"

#include <algorithm>
#include <set>
#include <utility>

namespace sim {

void AddressMap::clear() {
    ranges_.clear();
    segments_.clear();
}

void AddressMap::setDevice(std::size_t device, const std::vector<MappedRange>& ranges) {
    ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(),
                                 [device](const MappedRange& range) { return range.device == device; }),
                  ranges_.end());
    ranges_.insert(ranges_.end(), ranges.begin(), ranges.end());
    rebuild();
}

// A sweep over the ranges' edges: between two edges the lowest-ranked range
// that covers the span answers it.
void AddressMap::rebuild() {
    struct Edge {
        std::uint64_t at;
        bool opens;
        std::size_t range;
    };
    std::vector<Edge> edges;
    edges.reserve(2 * ranges_.size());
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        edges.push_back({ranges_[i].base, true, i});
        // The sum is taken in 64 bits: base 0xFFFF0000 with size 0x10000 ends at 0x100000000,
        // which 32 bits would wrap to 0.
        edges.push_back({std::uint64_t{ranges_[i].base} + ranges_[i].size, false, i});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    segments_.clear();
    // Pairs sort by rank and then by index, so begin() is the answering range, and of two equal
    // ranks the one earlier in ranges_ wins.
    std::set<std::pair<std::uint64_t, std::size_t>> open;
    std::size_t e = 0;
    while (e < edges.size()) {
        const std::uint64_t at = edges[e].at;
        for (; e < edges.size() && edges[e].at == at; ++e) {
            const std::pair<std::uint64_t, std::size_t> key{ranges_[edges[e].range].rank, edges[e].range};
            if (edges[e].opens) {
                open.insert(key);
            } else {
                open.erase(key);
            }
        }
        if (e < edges.size() && !open.empty()) {
            addSegment(at, edges[e].at, open.begin()->second);
        }
    }
}

void AddressMap::addSegment(std::uint64_t start, std::uint64_t end, std::size_t range) {
    if (!segments_.empty() && segments_.back().end == start && segments_.back().range == range) {
        segments_.back().end = end;
    } else {
        segments_.push_back({start, end, range});
    }
}

// The pointer goes into ranges_, so it holds only until the next setDevice or clear. With segments
// [0x1000, 0x2000) and [0x3000, 0x4000), address 0x2800 selects the first, fails its end test and
// gives null.
const MappedRange* AddressMap::find(std::uint32_t physical) const {
    auto after = std::upper_bound(segments_.begin(), segments_.end(), std::uint64_t{physical},
                                  [](std::uint64_t address, const Segment& s) { return address < s.start; });
    if (after == segments_.begin()) {
        return nullptr;
    }
    const Segment& segment = *std::prev(after);
    return physical < segment.end ? &ranges_[segment.range] : nullptr;
}

}  // namespace sim
