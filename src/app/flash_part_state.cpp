// The run's records of the flash part, apart from the probe so that what
// only reads them links without a host.
#include <cstdio>

#include "app/flash_part_choice.h"

const FlashPart* runFlashPart = nullptr;
PartIdentity runPartIdentity = {};
int runPartProbed = 0;

namespace {

const FlashPart* overridePart = nullptr;

}  // namespace

void useFlashPartOverride(const FlashPart* part) {
    overridePart = part;
}

const FlashPart* flashPartOverride() {
    return overridePart;
}

void resetFlashPartChoice() {
    runFlashPart = nullptr;
    runPartIdentity = PartIdentity{};
    runPartProbed = 0;
    overridePart = nullptr;
}

void partCodesText(const PartIdentity& identity, char* text, std::size_t size) {
    std::snprintf(text, size, "manufacturer 0x%02X, device 0x%02X", identity.manufacturerCode, identity.deviceCode);
}
