// Drives a flash EPROM model the way a programmer does, on a clock of its
// own: stores 0.2 us apart, reads 1 us each, named after the datasheet's
// operations.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/flash_eprom.h"

struct FlashDriver {
    sim::FlashEprom flash;
    std::uint64_t ns = 0;

    explicit FlashDriver(const sim::FlashSettings& settings = {}, const sim::FlashFaults& faults = {},
                         const std::vector<std::uint8_t>& contents = {}) {
        flash.reset(contents, settings, faults);
    }

    void store(std::uint32_t offset, std::uint8_t value) {
        ns += 200;
        flash.write(offset, value, ns);
    }
    std::uint8_t read(std::uint32_t offset) {
        ns += 1000;
        return flash.read(offset, ns);
    }
    void wait(std::uint64_t us) { ns += us * 1000; }

    // AA to 5555, 55 to 2AAA, then the command to 5555.
    void command(std::uint8_t code) {
        store(sim::FLASH_UNLOCK_OFFSET_1, sim::FLASH_UNLOCK_DATA_1);
        store(sim::FLASH_UNLOCK_OFFSET_2, sim::FLASH_UNLOCK_DATA_2);
        store(sim::FLASH_UNLOCK_OFFSET_1, code);
    }
    // The page-write sequence and `bytes` stored from `offset` on.
    void loadPage(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
        command(sim::FLASH_PAGE_LOAD);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            store(offset + static_cast<std::uint32_t>(i), bytes[i]);
        }
    }
    // DATA# polling on `offset` until bit 7 equals that of `expected`;
    // the number of reads, or -1 when `limitReads` were not enough.
    long pollReady(std::uint32_t offset, std::uint8_t expected, long limitReads = 100000) {
        for (long reads = 1; reads <= limitReads; ++reads) {
            if (((read(offset) ^ expected) & 0x80) == 0) {
                return reads;
            }
        }
        return -1;
    }
    void programPage(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
        loadPage(offset, bytes);
        pollReady(offset + static_cast<std::uint32_t>(bytes.size()) - 1, bytes.back());
    }
    std::vector<std::uint8_t> cells(std::uint32_t offset, std::uint32_t count) const {
        return {flash.cells.begin() + offset, flash.cells.begin() + offset + count};
    }
};

// 128 bytes that differ from each other and from an erased page.
inline std::vector<std::uint8_t> pattern(std::uint8_t seed, std::size_t count = sim::FLASH_PAGE_SIZE) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 3);
    }
    return bytes;
}
