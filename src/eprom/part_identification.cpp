#include "eprom/part_identification.h"

#include "eprom/page_programming.h"
#include "eprom/rom_access.h"
#include "platform/host.h"

namespace {

// The datasheets ask for a pause of up to 10 us after product-ID entry and
// exit before the part is read.
constexpr std::uint64_t PRODUCT_ID_PAUSE_US = 10;

void pause() {
    const std::uint64_t start = hostMicroseconds();
    while (hostMicroseconds() - start < PRODUCT_ID_PAUSE_US) {
    }
}

void command(DeviceRecord* record, std::uint8_t* ioByte, std::uint8_t value) {
    *ioByte = SDP_FIRST_COMMAND;
    writeRom(record, SDP_FIRST_COMMAND_OFFSET, ioByte, 1);
    *ioByte = SDP_SECOND_COMMAND;
    writeRom(record, SDP_SECOND_COMMAND_OFFSET, ioByte, 1);
    *ioByte = value;
    writeRom(record, SDP_THIRD_COMMAND_OFFSET, ioByte, 1);
}

}  // namespace

void identifyFlashPart(DeviceRecord* record, const std::uint8_t* before, PartIdentity* identity) {
    std::uint8_t ioByte = 0;
    command(record, &ioByte, FLASH_PRODUCT_ID_ENTRY);
    pause();
    readRom(record, 0, &identity->manufacturerCode, 1);
    readRom(record, 1, &identity->deviceCode, 1);
    command(record, &ioByte, FLASH_PRODUCT_ID_EXIT);
    // Some parts leave product-ID mode only on the single F0 (SST's "XX F0").
    ioByte = FLASH_PRODUCT_ID_EXIT;
    writeRom(record, SDP_FIRST_COMMAND_OFFSET, &ioByte, 1);
    pause();
    identity->arrayChanged = 0;
    for (std::uint32_t offset : PROBE_CHECK_OFFSETS) {
        readRom(record, offset, &ioByte, 1);
        identity->arrayChanged |= ioByte != before[offset];
    }
    identity->answered = identity->manufacturerCode != before[0] || identity->deviceCode != before[1];
    identity->part = identity->answered ? findFlashPart(identity->manufacturerCode, identity->deviceCode) : nullptr;
}
