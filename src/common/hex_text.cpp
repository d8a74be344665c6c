/*
 * Returns zero-padded hex as strings, with bytes going through byteCodeText so both forms always
 * agree.
 */
#include "common/hex_text.h"

#include <cstdio>

#include "common/fact_text.h"

std::string hexWord(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::string hexByte(std::uint8_t value) {
    char text[BYTE_CODE_TEXT_SIZE];
    byteCodeText(value, text);
    return text;
}
