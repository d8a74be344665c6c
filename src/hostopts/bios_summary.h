// What a 64 KB copy of a card's EPROM holds: whether it passes the program's
// checks of a BIOS in place, its version, subsystem IDs and memory clock.
#pragma once

#include <cstdint>
#include <vector>

namespace hostopts {

constexpr std::size_t EPROM_BYTES = 0x10000;

struct BiosSummary {
    bool valid = false;  // 55 AA and the checksum over the first 32 KB
    bool blank = false;  // every byte 0xFF, as an erased part reads
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::uint16_t subsystemVendor = 0;
    std::uint16_t subsystemBoard = 0;
    std::uint8_t memoryClockMhz = 0;
};

// The same test the run applies to the ROM it reads from the card.
bool romPassesChecks(const std::uint8_t* bytes);

// A copy shorter than a whole EPROM is summarised as not valid, fields 0.
BiosSummary summariseBios(const std::vector<std::uint8_t>& bytes);

// A whole EPROM's EPROM_BYTES bytes.
BiosSummary summariseBios(const std::uint8_t* rom);

// An image of `length` bytes as the EPROM will hold it once written: the
// image, and zeros behind it as far as the checks look.
BiosSummary summariseImage(const std::uint8_t* image, std::int32_t length);

}  // namespace hostopts
