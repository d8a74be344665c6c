// Makes video BIOS images of our own for virtual cards and tests: the 55 AA
// header with its length in 512-byte units, a near entry jump to code that
// returns to the firmware at once, the version,
// memory clock and subsystem fields where the program reads them, a PCI data
// structure ("PCIR") at 0x80 pointed to by the word at 0x18, some filler code
// and text, and a checksum byte at 6.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct BiosImageSpec {
    std::uint32_t length = 0x8000;  // bytes, 0x100 to 0x10000
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 0;
    std::uint16_t vendorId = 0x7A7A;  // the card the image is made for
    std::uint16_t deviceId = 0x0042;
    std::uint16_t subsystemVendorId = 0x7A7A;
    std::uint16_t subsystemBoardId = 0x0001;
    std::uint8_t memoryClockMhz = 100;
    bool validChecksum = true;  // false: byte 6 is one off
    std::string text = "Romsmith virtual video BIOS";
};

constexpr std::uint32_t BIOS_IMAGE_MIN_LENGTH = 0x100;
constexpr std::uint32_t BIOS_IMAGE_MAX_LENGTH = 0x10000;
constexpr std::uint32_t PCI_DATA_STRUCTURE_OFFSET = 0x80;

// The image; empty when the length is outside 0x100 to 0x10000.
std::vector<std::uint8_t> makeBiosImage(const BiosImageSpec& spec);

// The checksum byte that makes the first min(length, 32768) bytes add up to
// 0 modulo 256, whatever byte 6 holds now.
std::uint8_t biosChecksumByte(const std::vector<std::uint8_t>& image);

}  // namespace sim
