// What a range of device memory does with an access, in the manner of QEMU's
// MemoryRegionOps: a read and a write callback, given the offset into the
// range and the width (1, 2 or 4 bytes, little-endian). Each modelled BAR and
// the ROM decoder of a function has one; the bus finds it by address.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/flash_eprom.h"
#include "sim/sparse_memory.h"
#include "sim/virtual_clock.h"

namespace sim {

struct RegionOps {
    std::function<std::uint32_t(std::uint32_t offset, unsigned width)> read;
    std::function<void(std::uint32_t offset, unsigned width, std::uint32_t value)> write;
    // Wider accesses than this reach the region as byte accesses, each
    // decoded on its own, as a byte-wide part answers them.
    unsigned maxWidth = 4;
};

// Memory that keeps what is stored in it.
RegionOps memoryOps(SparseMemory& memory);
// The flash EPROM behind a ROM decoder, timed by `clock`; stores may first
// stall the bus (FlashFaults::stalls) and may throw PowerCut.
RegionOps flashOps(FlashEprom& flash, VirtualClock& clock);

}  // namespace sim
