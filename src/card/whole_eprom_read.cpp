#include "card/whole_eprom_read.h"

#include <cstdio>

#include "card/card_eprom_bus.h"
#include "card/card_hardware.h"
#include "card/eprom_window.h"
#include "card/region_mapping.h"
#include "common/message_sink.h"
#include "eprom/rom_access.h"

int readWholeEprom(DeviceRecord* record, EpromBus* bus, std::uint8_t* eprom) {
    if (enableEpromWrite(record) != 1 || mapEpromRegion(record) != 1) {
        messagesOf(record).err("ERROR: Could not access EPROM for writing.\n");
        return 0;
    }
    *bus = cardEpromBus(record);
    readRom(*bus, 0, eprom, EPROM_REGION_SIZE);
    return 1;
}
