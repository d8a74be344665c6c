// Builds BIOS images for the inspector's tests: a sound image for a chosen
// card, with a PCI data structure at 0x80, and helpers to spoil it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/file_contents.h"

struct ImageSpec {
    std::int32_t length = 32768;
    std::uint16_t pciVendorId = 0x7A7A;
    std::uint16_t pciDeviceId = 0x0042;
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 1;
    std::uint8_t memoryClock = 83;
    std::uint16_t subsystemVendorId = 0x7A7A;
    std::uint16_t subsystemBoardId = 0x0100;
    std::uint16_t pcirPointer = 0x80;
    std::uint32_t classCode = 0x030000;
    std::uint8_t codeType = 0;
    std::uint8_t indicator = 0x80;
};

// The image's bytes, `spec.length` of them, with byte 2 its length in
// 512-byte units and byte 6 making the first 32 KB (zeros behind a shorter
// image included) add up to 0; a longer image also adds up to 0 over its
// declared length, as the PCI rule wants.
std::vector<std::uint8_t> buildImage(const ImageSpec& spec = {});

// Sets byte 6 so that the first 32 KB add up to 0 again, as the program counts them.
void fixProgramChecksum(std::vector<std::uint8_t>& image);

std::string asText(const std::vector<std::uint8_t>& bytes);
// Writes a file of a name the test chooses; false when it could not.
bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The sum of the first `count` bytes modulo 256, counted here on its own.
std::uint8_t byteSum(const std::vector<std::uint8_t>& bytes, std::size_t count);
