// The layout of a BIOS image, the same for the new image and the ROM in place.
#pragma once

#include <cstdint>

constexpr std::int32_t IMAGE_MAX_LENGTH = 0x10000;
constexpr std::int32_t IMAGE_READ_CHUNK = 1024;
constexpr std::int32_t CHECKSUM_SPAN = 0x8000;

constexpr int IMAGE_SIGNATURE_OFFSET = 0;        // 0x55 0xAA
constexpr std::uint8_t IMAGE_SIGNATURE_FIRST = 0x55;
constexpr std::uint8_t IMAGE_SIGNATURE_SECOND = 0xAA;
constexpr int IMAGE_CHECKSUM_OFFSET = 6;
constexpr int IMAGE_VERSION_MAJOR_OFFSET = 7;
constexpr int IMAGE_VERSION_MINOR_OFFSET = 8;
constexpr int IMAGE_MEMORY_CLOCK_OFFSET = 0x0A;
constexpr int IMAGE_SUBSYSTEM_VENDOR_OFFSET = 0x34;
constexpr int IMAGE_SUBSYSTEM_BOARD_OFFSET = 0x36;
constexpr int IMAGE_PCI_VENDOR_OFFSET = 0x84;
constexpr int IMAGE_PCI_DEVICE_OFFSET = 0x86;

// A 16-bit little-endian field of an image.
inline std::uint16_t imageWord(const std::uint8_t* image, int offset) {
    return static_cast<std::uint16_t>(image[offset] | (image[offset + 1] << 8));
}
inline void setImageWord(std::uint8_t* image, int offset, std::uint16_t value) {
    image[offset] = static_cast<std::uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
