/*
 * Builds a repeatable byte pattern and balances its sum through byte 6, so length must be at least
 * 7.
 */
#include "support/valid_image.h"

#include <cstdint>

std::string validImage(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 13 + 7);
    bytes[0] = '\x55';
    bytes[1] = '\xAA';
    // Zeroed so the sum leaves out the pattern's value here.
    bytes[6] = 0;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length && i < 0x8000; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    bytes[6] = static_cast<char>(static_cast<std::uint8_t>(-sum));
    return bytes;
}
