// The card match, and the rewrite of an image's personal fields before it is
// programmed.
#pragma once

#include <cstdint>

// What a personalisation takes from the run: the option values (0 means not
// given), the opened card's PCI IDs and the EPROM's contents as read.
struct PersonaliseInput {
    std::int32_t subsystemVendorId;  // -s
    std::int32_t subsystemBoardId;   // -b
    std::int32_t maxMemoryClock;     // -m
    std::uint32_t cardVendorId;
    std::uint32_t cardDeviceId;
    const std::uint8_t* romInPlace;  // the BIOS in the EPROM, or null when it is not a valid one
};

// True when the image's PCI vendor and device IDs are those given.
bool imageMatchesCard(const std::uint8_t* image, std::uint32_t cardVendorId, std::uint32_t cardDeviceId);

// Subsystem IDs and memory clock (option, else the ROM in place when there is
// one, else the image's own), the card's PCI IDs, and the checksum last.
void personaliseImage(std::uint8_t* image, std::int32_t length, const PersonaliseInput& input);
