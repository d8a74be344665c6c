/*
 * Models one function's 256 configuration bytes beside an equally long array of the bits a write
 * may change. The same write masks give the BAR sizes, so sizing a BAR and decoding it cannot
 * disagree. Each change of a byte recomputes the live ranges and, if they differ from the stored
 * ones, calls onDecodeChange, through which the owner follows moved ranges.
 */
#include "sim/pci_function.h"

#include <algorithm>

namespace sim {

namespace {

void putDword(std::array<std::uint8_t, 256>& bytes, int offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t barOffset(int bar) {
    // BAR4 lies at 0x10 + 4 * 4 = 0x20; the ROM register stands apart from the row.
    return bar == ROM_BAR_INDEX ? 0x30 : 0x10 + 4 * static_cast<std::uint32_t>(bar);
}

}  // namespace

void PciFunction::reset(const DeviceDescription& d, DeviceKind resolvedKind) {
    slot = d.slot;
    kind = resolvedKind;
    const std::array<std::uint32_t, 5> masks = d.barMasks.value_or(defaultBarMasks(kind));
    const std::uint32_t romMask = d.romMask.value_or(defaultRomMask(kind));
    // A space given whole is taken byte for byte, but the write masks below are still built from
    // the BAR and ROM masks.
    if (d.configSpace) {
        config = *d.configSpace;
    } else {
        config.fill(0);
        putDword(config, 0x00, static_cast<std::uint32_t>(d.deviceId) << 16 | d.vendorId);
        putDword(config, 0x04, d.command);
        putDword(config, 0x08, d.classCode << 8 | d.revision);
        for (int bar = 0; bar < 5; ++bar) {
            putDword(config, barOffset(bar), d.bars[bar]);  // read-only where the mask is 0
        }
        // Keeps the address bits the mask covers and the enable bit, dropping the rest.
        putDword(config, 0x30, d.romBar & (romMask | 1));
        config[0x3D] = 0x01;  // interrupt pin INTA#
    }
    // Bytes not named below stay read-only, among them the IDs, the status register and the header
    // type.
    writable.fill(0);
    writable[0x04] = 0xFF;  // Command: I/O, memory, master and the rest
    writable[0x05] = 0x07;
    writable[0x0C] = 0xFF;  // cache line size
    writable[0x0D] = 0xFF;  // latency timer
    writable[0x3C] = 0xFF;  // interrupt line
    for (int bar = 0; bar < 5; ++bar) {
        putDword(writable, barOffset(bar), masks[bar] & ~0xFu);  // the type bits are wired
    }
    // Bit 0 is the ROM's enable bit, writable along with the address: mask 0xFFFF0000 gives
    // 0xFFFF0001. Without a ROM the whole register is read-only.
    putDword(writable, 0x30, romMask == 0 ? 0 : (romMask & 0xFFFFF800u) | 1u);
    refreshDecode();
}

void PciFunction::refreshDecode() {
    std::array<DecodedRange, 6> live{};
    int count = 0;
    for (int bar : {ROM_BAR_INDEX, 0, 1, 2, 3, 4}) {
        if (const std::optional<DecodedRange> range = decoded(bar)) {
            live[count++] = *range;
        }
    }
    const auto same = [](const DecodedRange& a, const DecodedRange& b) {
        return a.bar == b.bar && a.base == b.base && a.size == b.size;
    };
    // The count is compared first, so equal can look at live entries alone. Rewriting a register
    // with the same value raises no callback.
    const bool changed = count != liveCount_ || !std::equal(live.begin(), live.begin() + count, live_.begin(), same);
    // Stored before the callback runs, so that whatever it calls sees the new ranges.
    live_ = live;
    liveCount_ = count;
    if (changed && onDecodeChange) {
        onDecodeChange();
    }
}

std::uint16_t PciFunction::readWord(std::uint8_t offset) const {
    // The second byte wraps from 0xFF to 0x00 instead of running past the array.
    return static_cast<std::uint16_t>(config[offset] | config[(offset + 1) & 0xFF] << 8);
}

std::uint32_t PciFunction::readDword(std::uint8_t offset) const {
    return static_cast<std::uint32_t>(readWord(offset)) | static_cast<std::uint32_t>(readWord(offset + 2)) << 16;
}

void PciFunction::writeByte(std::uint8_t offset, std::uint8_t value) {
    // Read-only bits keep their value. With BAR mask 0xFF800000, writing all ones over 0xE0000008
    // leaves 0xFF800008, from which software reads the size.
    setByte(offset, static_cast<std::uint8_t>((config[offset] & ~writable[offset]) | (value & writable[offset])));
}

// Ignores the write mask, for changes made by the model itself, such as the multi-function bit.
void PciFunction::setByte(std::uint8_t offset, std::uint8_t value) {
    config[offset] = value;
    refreshDecode();
}

std::uint32_t PciFunction::sizeMask(int bar) const {
    const std::uint32_t offset = barOffset(bar);
    std::uint32_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        mask |= static_cast<std::uint32_t>(writable[offset + i]) << (8 * i);
    }
    // With the enable bit left in, the lowest set bit would make the ROM one byte long.
    return bar == ROM_BAR_INDEX ? mask & ~1u : mask;
}

std::optional<DecodedRange> PciFunction::decoded(int bar) const {
    const std::uint32_t mask = sizeMask(bar);
    if (mask == 0 || !memoryEnabled()) {
        return std::nullopt;
    }
    const std::uint32_t value = readDword(static_cast<std::uint8_t>(barOffset(bar)));
    if (bar == ROM_BAR_INDEX && (value & 1) == 0) {
        return std::nullopt;
    }
    if (bar != ROM_BAR_INDEX && (value & 1) != 0) {
        return std::nullopt;  // an I/O BAR decodes no memory
    }
    // A base of 0 counts as unassigned. For 0xE1000008 with mask 0xFF800000 the base is 0xE1000000
    // and the size 0x800000, 8 MB.
    const std::uint32_t base = value & mask;
    if (base == 0) {
        return std::nullopt;
    }
    // The size is the lowest bit the mask lets a write set.
    return DecodedRange{bar, base, mask & (~mask + 1)};
}

std::optional<DecodedRange> PciFunction::decode(std::uint32_t physical) const {
    for (int i = 0; i < liveCount_; ++i) {
        // One unsigned comparison checks both ends: an address below the base wraps to a huge
        // number. Where ranges overlap the ROM wins, being stored first.
        if (physical - live_[i].base < live_[i].size) {
            return live_[i];
        }
    }
    return std::nullopt;
}

}  // namespace sim
