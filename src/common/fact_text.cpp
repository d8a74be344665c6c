/*
 * Formats card and flash codes as fixed-width lowercase hex into caller-supplied arrays, whose
 * sizes are part of the parameter types.
 */
#include "common/fact_text.h"

#include <cstdio>

const char* const BIOS_FAILS_CHECKS = "fails the checks";

void pciIdsText(std::uint16_t vendorId, std::uint16_t deviceId, char (&text)[PCI_IDS_TEXT_SIZE]) {
    std::snprintf(text, sizeof text, "%04x:%04x", static_cast<unsigned>(vendorId), static_cast<unsigned>(deviceId));
}

void byteCodeText(std::uint8_t code, char (&text)[BYTE_CODE_TEXT_SIZE]) {
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(code));
}

// Built on byteCodeText so the spelling of a code stays in one place; the result takes 30
// characters plus the terminator.
void partCodesText(std::uint8_t manufacturerCode, std::uint8_t deviceCode, char (&text)[PART_CODES_TEXT_SIZE]) {
    char manufacturer[BYTE_CODE_TEXT_SIZE];
    char device[BYTE_CODE_TEXT_SIZE];
    byteCodeText(manufacturerCode, manufacturer);
    byteCodeText(deviceCode, device);
    std::snprintf(text, sizeof text, "manufacturer %s, device %s", manufacturer, device);
}
