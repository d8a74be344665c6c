/*
 * Hands out linear addresses from one reserved block of address space and translates them back to
 * physical ones. map moves a cursor upwards and records each mapping, and physicalOf searches
 * those records. Nothing is released singly: reset forgets all the mappings and starts the block
 * again, so addresses given out earlier may be reused.
 */
#include "sim/dpmi_mapping.h"

#include <sys/mman.h>

namespace sim {

namespace {
constexpr std::size_t PAGE = 4096;
}

DpmiMapping::DpmiMapping() {
    void* reserved = mmap(nullptr, RESERVED_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    reservedBase = reserved == MAP_FAILED ? 0 : reinterpret_cast<std::uintptr_t>(reserved);
}

DpmiMapping::~DpmiMapping() {
    if (reservedBase != 0) {
        munmap(reinterpret_cast<void*>(reservedBase), RESERVED_BYTES);
    }
}

void DpmiMapping::reset(const std::vector<MappingFault>& mappingFaults) {
    cursor = PAGE;  // the first page stays unused, so no mapping starts at the range's edge
    mappings.clear();
    faults = mappingFaults;
    faultMatches.assign(faults.size(), 0);
    lastHit = 0;
}

// A fault without a base matches any request, and nth 0 refuses each match. The first fault that
// refuses ends the loop, so later faults do not count that request.
bool DpmiMapping::refused(std::uint32_t physicalBase) {
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (faults[i].physicalBase && *faults[i].physicalBase != physicalBase) {
            continue;
        }
        ++faultMatches[i];
        if (faults[i].nth == 0 || faultMatches[i] == faults[i].nth) {
            return true;
        }
    }
    return false;
}

// refused comes first in the test so that requests turned down for other reasons still count
// towards a fault's nth. The mapping keeps the offset within the page: after reset, base 0xC0010
// with size 0x1000 gives reservedBase + 0x1010 and moves the cursor from 0x1000 to 0x4000, guard
// page included.
std::optional<std::uintptr_t> DpmiMapping::map(std::uint32_t physicalBase, std::uint32_t size) {
    if (refused(physicalBase) || reservedBase == 0 || size == 0 ||
        std::uint64_t{physicalBase} + size > (std::uint64_t{1} << 32)) {
        return std::nullopt;
    }
    const std::size_t inPage = physicalBase % PAGE;
    const std::size_t span = (inPage + size + PAGE - 1) / PAGE * PAGE + PAGE;  // and a guard page
    if (cursor + span > RESERVED_BYTES) {
        return std::nullopt;
    }
    const std::uintptr_t linear = reservedBase + cursor + inPage;
    cursor += span;
    mappings.push_back({physicalBase, size, linear});
    return linear;
}

std::optional<std::uint32_t> DpmiMapping::physicalOf(std::uintptr_t linear, std::uint32_t bytes) {
    auto holds = [&](const Mapping& m) { return linear >= m.linear && linear - m.linear + bytes <= m.size; };
    // Accesses tend to repeat in one mapping, so the last hit is tried first. The bounds test
    // covers an empty list after reset.
    if (lastHit < mappings.size() && holds(mappings[lastHit])) {
        return mappings[lastHit].physicalBase + static_cast<std::uint32_t>(linear - mappings[lastHit].linear);
    }
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        if (holds(mappings[i])) {
            lastHit = i;
            return mappings[i].physicalBase + static_cast<std::uint32_t>(linear - mappings[i].linear);
        }
    }
    return std::nullopt;
}

}  // namespace sim
