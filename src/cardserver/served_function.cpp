/*
 * Turns the proxy's configuration and BAR accesses into reads and writes on the machine port. The
 * constructor saves the first 64 bytes of configuration space before it probes the ROM size, and
 * reset writes them back. Aligned and byte-split configuration accesses both end in configPart,
 * which decides whether 0x28 answers as itself or as the ROM's size mask. BAR accesses reach
 * memory by address, those of 8 bytes as two dwords.
 */
#include "cardserver/served_function.h"

#include "platform/pci_config_header.h"

namespace cardserver {

namespace {

constexpr std::uint8_t ROM_SIZING_OFFSET = 0x28;  // where QEMU sizes its ROM slot

// Shifting a 64-bit value by 64 is undefined, so 8 bytes is handled apart; allOnes(2) is 0xFFFF.
std::uint64_t allOnes(unsigned bytes) {
    return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
}

}  // namespace

ServedFunction::ServedFunction(MachinePort& port, sim::PciSlot slot) : port_(port), slot_(slot) {
    for (std::size_t i = 0; i < startingHeader_.size(); ++i) {
        startingHeader_[i] = port_.configRead(slot_, static_cast<std::uint8_t>(4 * i), 4);
    }
    romMask_ = romSizeMask();
}

// The ROM BAR's size mask, found as firmware finds it: all-ones written,
// read back, the old value put back.
std::uint32_t ServedFunction::romSizeMask() {
    const std::uint32_t saved = port_.configRead(slot_, PCI_ROM_ADDRESS, 4);
    port_.configWrite(slot_, PCI_ROM_ADDRESS, 4, PCI_ROM_ADDRESS_BITS);
    // Address bits below the ROM's size stay 0, so a 64 KB ROM gives 0xFFFF0000.
    const std::uint32_t mask = port_.configRead(slot_, PCI_ROM_ADDRESS, 4) & PCI_ROM_ADDRESS_BITS;
    port_.configWrite(slot_, PCI_ROM_ADDRESS, 4, saved);
    return mask;
}

// One aligned access, with 0x28 standing in for the ROM slot while sized;
// `written` null for a read.
std::uint32_t ServedFunction::configPart(std::uint8_t offset, unsigned width, std::uint32_t* written) {
    const bool sizingRegister = offset >= ROM_SIZING_OFFSET && offset < ROM_SIZING_OFFSET + 4;
    if (written != nullptr) {
        // Only a whole dword of all-ones starts sizing. Any other write to 0x28 to 0x2B ends it,
        // and writes elsewhere leave it as it was.
        romSizing_ = sizingRegister ? (width == 4 && *written == 0xFFFFFFFFu) : romSizing_;
        // The all-ones write itself is kept from the machine; the write that ends sizing goes
        // through.
        if (!romSizing_ || !sizingRegister) {
            port_.configWrite(slot_, offset, width, *written);
        }
        return 0;
    }
    if (sizingRegister && romSizing_) {
        // With a mask of 0xFFFF0000, a 2-byte read at 0x2A shifts by 16 and gives 0xFFFF.
        return static_cast<std::uint32_t>((romMask_ >> (8 * (offset - ROM_SIZING_OFFSET))) & allOnes(width));
    }
    return port_.configRead(slot_, offset, width);
}

std::uint32_t ServedFunction::configRead(const ConfigAccess& access) {
    const unsigned width = static_cast<unsigned>(access.length);
    const auto offset = static_cast<std::uint8_t>(access.offset);
    // The length is the divisor here, so it must not be 0.
    if (offset % width == 0) {
        return configPart(offset, width, nullptr);
    }
    std::uint32_t value = 0;  // a misaligned access, taken a byte at a time
    for (unsigned i = 0; i < width; ++i) {
        // The lowest address gives the lowest byte: 2 bytes at 0x29 are 0x29 in bits 0 to 7 and
        // 0x2A in bits 8 to 15.
        value |= configPart(static_cast<std::uint8_t>(offset + i), 1, nullptr) << (8 * i);
    }
    return value;
}

void ServedFunction::configWrite(const ConfigAccess& access) {
    const unsigned width = static_cast<unsigned>(access.length);
    const auto offset = static_cast<std::uint8_t>(access.offset);
    std::uint32_t value = static_cast<std::uint32_t>(access.value & allOnes(width));
    if (offset % width == 0) {
        configPart(offset, width, &value);
        return;
    }
    for (unsigned i = 0; i < width; ++i) {
        std::uint32_t byte = (value >> (8 * i)) & 0xFF;
        // Single bytes cannot start ROM sizing, but one that falls on 0x28 to 0x2B ends it.
        configPart(static_cast<std::uint8_t>(offset + i), 1, &byte);
    }
}

std::uint64_t ServedFunction::barRead(const BarAccess& access) {
    // The bound is on the end of the access: 4 bytes at 0xFFFFFFFC end exactly at 4 GB and still
    // pass.
    if (!access.memory || access.address + access.size > (std::uint64_t{1} << 32)) {
        return allOnes(access.size);  // no I/O BARs here, and nothing above 4 GB
    }
    const auto address = static_cast<std::uint32_t>(access.address);
    if (access.size == 8) {
        return port_.memoryRead(address, 4) | std::uint64_t{port_.memoryRead(address + 4, 4)} << 32;
    }
    return port_.memoryRead(address, access.size);
}

void ServedFunction::barWrite(const BarAccess& access) {
    if (!access.memory || access.address + access.size > (std::uint64_t{1} << 32)) {
        return;
    }
    const auto address = static_cast<std::uint32_t>(access.address);
    if (access.size == 8) {
        // The low dword goes to the lower address, and is written first.
        port_.memoryWrite(address, 4, static_cast<std::uint32_t>(access.value));
        port_.memoryWrite(address + 4, 4, static_cast<std::uint32_t>(access.value >> 32));
        return;
    }
    port_.memoryWrite(address, access.size, static_cast<std::uint32_t>(access.value & allOnes(access.size)));
}

void ServedFunction::reset() {
    romSizing_ = false;
    for (std::size_t i = 1; i < startingHeader_.size(); ++i) {  // the IDs at 0x00 are read-only
        // Goes straight to the port rather than through configPart, so the value restored at 0x28
        // can neither start sizing nor be held back.
        port_.configWrite(slot_, static_cast<std::uint8_t>(4 * i), 4, startingHeader_[i]);
    }
}

}  // namespace cardserver
