// Numbers as the lists and reports write them.
#pragma once

#include <cstdint>
#include <string>

// "0x7a7a": a 16-bit PCI ID.
std::string hexWord(std::uint16_t value);

// "0x1f": a byte code (a flash part's manufacturer or device code).
std::string hexByte(std::uint8_t value);
