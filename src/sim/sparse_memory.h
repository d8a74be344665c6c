// Device memory that exists only where it has been written: a range of
// megabytes costs nothing until a store reaches it. Reads of untouched
// bytes give `fill`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace sim {

struct SparseMemory {
    static constexpr std::uint32_t PAGE = 4096;
    std::uint8_t fill = 0;
    std::unordered_map<std::uint32_t, std::unique_ptr<std::array<std::uint8_t, PAGE>>> pages;

    std::uint8_t read8(std::uint32_t offset) const;
    void write8(std::uint32_t offset, std::uint8_t value);
};

}  // namespace sim
