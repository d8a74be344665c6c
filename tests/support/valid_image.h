// A valid BIOS image for tests that need one but look at none of its fields.
#pragma once

#include <cstddef>
#include <string>

// `length` bytes that start with 55 AA and whose first 32 KB (or all of
// them, when shorter) add up to 0 modulo 256 by byte 6.
std::string validImage(std::size_t length);
