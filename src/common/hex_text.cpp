/*
 * Formats 16-bit and 8-bit values as lowercase hex after "0x", zero-padded to four or two digits.
 */
#include "common/hex_text.h"

#include <cstdio>

std::string hexWord(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::string hexByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}
