// One PCI function's 256-byte configuration space: which bits a write can
// change (BAR size masks, the ROM BAR's enable bit, the Command register),
// and the ranges its live BARs decode.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "sim/machine_description.h"

namespace sim {

constexpr int ROM_BAR_INDEX = 5;  // decode() names the expansion ROM this way

// A range that a BAR decodes now.
struct DecodedRange {
    int bar = 0;  // 0-4, or ROM_BAR_INDEX
    std::uint32_t base = 0;
    std::uint32_t size = 0;
};

struct PciFunction {
    PciSlot slot;
    DeviceKind kind = DeviceKind::Plain;
    std::array<std::uint8_t, 256> config{};  // read freely; write through writeByte or setByte
    std::array<std::uint8_t, 256> writable{};  // a 1 bit can be changed by a configuration write
    // Called after any write that changes what the function decodes (a BAR,
    // the ROM BAR or the Command register), so the bus can follow it.
    std::function<void()> onDecodeChange;

    // Builds the space from a description; the kind must be resolved.
    void reset(const DeviceDescription& description, DeviceKind resolvedKind);

    std::uint8_t readByte(std::uint8_t offset) const { return config[offset]; }
    std::uint16_t readWord(std::uint8_t offset) const;
    std::uint32_t readDword(std::uint8_t offset) const;
    // A configuration write: only the writable bits change, at once.
    void writeByte(std::uint8_t offset, std::uint8_t value);
    // Set-up: every bit changes, read-only ones too.
    void setByte(std::uint8_t offset, std::uint8_t value);

    std::uint16_t vendorId() const { return readWord(0x00); }
    std::uint16_t deviceId() const { return readWord(0x02); }
    std::uint32_t classCode() const { return readDword(0x08) >> 8; }
    bool memoryEnabled() const { return (config[0x04] & 0x02) != 0; }

    // The range BAR `bar` (0-4, or ROM_BAR_INDEX) decodes now, if it does: a
    // memory BAR while memory decoding is on, the ROM only with its enable bit
    // set as well. A BAR with base 0 or no size decodes nothing.
    std::optional<DecodedRange> decoded(int bar) const;
    // The range that holds `physical`, the ROM first.
    std::optional<DecodedRange> decode(std::uint32_t physical) const;

  private:
    std::uint32_t sizeMask(int bar) const;
    // Every write goes through writeByte or setByte, which refresh the
    // ranges at once and tell onDecodeChange when they moved.
    void refreshDecode();
    std::array<DecodedRange, 6> live_{};
    int liveCount_ = 0;
};

}  // namespace sim
