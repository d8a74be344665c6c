#include "eprom/part_identification.h"

#include "eprom/page_programming.h"
#include "eprom/rom_access.h"

namespace {

// The datasheets ask for a pause of up to 10 us after product-ID entry and
// exit before the part is read.
constexpr std::uint64_t PRODUCT_ID_PAUSE_US = 10;

void pause(const EpromBus& bus) {
    const std::uint64_t start = bus.microseconds(bus.context);
    while (bus.microseconds(bus.context) - start < PRODUCT_ID_PAUSE_US) {
    }
}

void command(const EpromBus& bus, std::uint8_t* ioByte, std::uint8_t value) {
    *ioByte = SDP_FIRST_COMMAND;
    writeRom(bus, SDP_FIRST_COMMAND_OFFSET, ioByte, 1);
    *ioByte = SDP_SECOND_COMMAND;
    writeRom(bus, SDP_SECOND_COMMAND_OFFSET, ioByte, 1);
    *ioByte = value;
    writeRom(bus, SDP_THIRD_COMMAND_OFFSET, ioByte, 1);
}

// Stores the checked offsets that read otherwise back as they were; 1 when
// every one of them then reads as before.
int storeChangedBytesBack(const EpromBus& bus, const std::uint8_t* before, std::uint8_t* ioByte) {
    for (std::uint32_t offset : PROBE_CHECK_OFFSETS) {
        readRom(bus, offset, ioByte, 1);
        if (*ioByte != before[offset]) {
            *ioByte = before[offset];
            writeRom(bus, offset, ioByte, 1);
        }
    }
    int restored = 1;
    for (std::uint32_t offset : PROBE_CHECK_OFFSETS) {
        readRom(bus, offset, ioByte, 1);
        restored = restored && *ioByte == before[offset];
    }
    return restored;
}

}  // namespace

void identifyFlashPart(const EpromBus& bus, const std::uint8_t* before, PartIdentity* identity) {
    std::uint8_t ioByte = 0;
    command(bus, &ioByte, FLASH_PRODUCT_ID_ENTRY);
    pause(bus);
    readRom(bus, 0, &identity->manufacturerCode, 1);
    readRom(bus, 1, &identity->deviceCode, 1);
    command(bus, &ioByte, FLASH_PRODUCT_ID_EXIT);
    // Some parts leave product-ID mode only on the single F0 (SST's "XX F0").
    ioByte = FLASH_PRODUCT_ID_EXIT;
    writeRom(bus, SDP_FIRST_COMMAND_OFFSET, &ioByte, 1);
    pause(bus);
    identity->arrayChanged = 0;
    for (std::uint32_t offset : PROBE_CHECK_OFFSETS) {
        readRom(bus, offset, &ioByte, 1);
        identity->arrayChanged |= ioByte != before[offset];
    }
    identity->answered = identity->manufacturerCode != before[0] || identity->deviceCode != before[1];
    identity->part = identity->answered ? findFlashPart(identity->manufacturerCode, identity->deviceCode) : nullptr;
    // A part that answered knows commands, and a plain store may start a
    // page load there: only a part without a product ID has bytes stored back.
    identity->arrayRestored = identity->arrayChanged && !identity->answered &&
                              storeChangedBytesBack(bus, before, &ioByte);
}
