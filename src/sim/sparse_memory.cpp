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
        page->fill(fill);
    }
    (*page)[offset % PAGE] = value;
}

std::uint32_t SparseMemory::read32(std::uint32_t offset) const {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(read8(offset + i)) << (8 * i);
    }
    return value;
}

void SparseMemory::write32(std::uint32_t offset, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        write8(offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

}  // namespace sim
