// The DPMI host's physical address mapping (function 0800h). Linear addresses
// come from a reserved range of the process that can be neither read nor
// written, so a stray direct dereference of one crashes; every real access
// goes through the host's accessors, which translate it back to the bus.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/machine_description.h"

namespace sim {

struct Mapping {
    std::uint32_t physicalBase = 0;
    std::uint32_t size = 0;
    std::uintptr_t linear = 0;
};

struct DpmiMapping {
    static constexpr std::size_t RESERVED_BYTES = std::size_t{1} << 30;

    std::uintptr_t reservedBase = 0;
    std::size_t cursor = 0;
    std::vector<Mapping> mappings;
    std::vector<MappingFault> faults;
    std::vector<std::uint32_t> faultMatches;
    std::size_t lastHit = 0;

    DpmiMapping();
    ~DpmiMapping();
    DpmiMapping(const DpmiMapping&) = delete;
    DpmiMapping& operator=(const DpmiMapping&) = delete;

    void reset(const std::vector<MappingFault>& mappingFaults);
    // The linear address of a new mapping, or none when refused.
    std::optional<std::uintptr_t> map(std::uint32_t physicalBase, std::uint32_t size);
    // The physical address of `bytes` bytes at `linear`, when a mapping holds all of them.
    std::optional<std::uint32_t> physicalOf(std::uintptr_t linear, std::uint32_t bytes);

  private:
    bool refused(std::uint32_t physicalBase);
};

}  // namespace sim
