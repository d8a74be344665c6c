#include "card/card_eprom_bus.h"

#include "card/card_hardware.h"
#include "platform/host.h"

static_assert(EPROM_REGION_SIZE <= EPROM_BUS_MAX_SIZE, "the window fits the bus");

namespace {

std::uint8_t readWindowByte(void* context, std::uint32_t offset) {
    const DeviceRecord* record = static_cast<const DeviceRecord*>(context);
    return hostRead8(record->epromRegion.linearAddress + offset);
}

void writeWindowByte(void* context, std::uint32_t offset, std::uint8_t value) {
    const DeviceRecord* record = static_cast<const DeviceRecord*>(context);
    hostWrite8(record->epromRegion.linearAddress + offset, value);
    const std::uintptr_t aperture = record->memory1.linearAddress;
    if (aperture != 0) {
        (void)hostRead8(aperture);  // the posted store's flush
    }
}

std::uint64_t hostClock(void*) { return hostMicroseconds(); }

}  // namespace

EpromBus cardEpromBus(DeviceRecord* record) {
    return EpromBus{record, record->epromRegion.mappedSize, readWindowByte, writeWindowByte, hostClock,
                    record->access != nullptr ? record->access->messages : nullptr};
}
