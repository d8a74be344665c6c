/*
 * Reads look a page up without creating it; the first write to a page allocates it.
 */
#include "sim/sparse_memory.h"

namespace sim {

std::uint8_t SparseMemory::read8(std::uint32_t offset) const {
    auto page = pages.find(offset / PAGE);
    return page == pages.end() ? fill : (*page->second)[offset % PAGE];
}

void SparseMemory::write8(std::uint32_t offset, std::uint8_t value) {
    auto& page = pages[offset / PAGE];
    if (!page) {
        page = std::make_unique<std::array<std::uint8_t, PAGE>>();
        // Without this, the page's unwritten bytes would read 0, not `fill`.
        page->fill(fill);
    }
    (*page)[offset % PAGE] = value;
}

}  // namespace sim
