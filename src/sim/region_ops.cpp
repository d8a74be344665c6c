/*
 * Builds the callbacks through which accesses reach plain memory or a flash EPROM; they capture
 * their targets by reference, so memory, flash and clock must outlive the returned RegionOps.
 */
#include "sim/region_ops.h"

namespace sim {

RegionOps memoryOps(SparseMemory& memory) {
    RegionOps region;
    region.read = [&memory](std::uint32_t offset, unsigned width) {
        std::uint32_t value = 0;
        // The lowest address supplies the lowest bits: bytes 0x34, 0x12 read with width 2 give
        // 0x1234.
        for (unsigned i = 0; i < width; ++i) {
            value |= static_cast<std::uint32_t>(memory.read8(offset + i)) << (8 * i);
        }
        return value;
    };
    region.write = [&memory](std::uint32_t offset, unsigned width, std::uint32_t value) {
        for (unsigned i = 0; i < width; ++i) {
            memory.write8(offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    return region;
}

RegionOps flashOps(FlashEprom& flash, VirtualClock& clock) {
    RegionOps region;
    // Both callbacks below ignore the width and handle one byte, so wider accesses must be split
    // before they arrive.
    region.maxWidth = 1;
    region.read = [&flash, &clock](std::uint32_t offset, unsigned) { return flash.read(offset, clock.nowNs()); };
    region.write = [&flash, &clock](std::uint32_t offset, unsigned, std::uint32_t value) {
        // With storesReached at 0 this is 1, so a stall with beforeStore 1 passes before
        // flash.write is given the time.
        const std::uint64_t storeNumber = flash.counters.storesReached + 1;
        for (const BusStall& stall : flash.faults.stalls) {
            if (stall.beforeStore == storeNumber) {
                clock.advance(std::uint64_t{stall.us} * 1000);
            }
        }
        flash.write(offset, static_cast<std::uint8_t>(value), clock.nowNs());
    };
    return region;
}

}  // namespace sim
