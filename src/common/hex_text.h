// Numbers as the lists and reports write them.
#pragma once

#include <cstdint>
#include <string>

// "0x7a7a": a 16-bit PCI ID.
std::string hexWord(std::uint16_t value);
