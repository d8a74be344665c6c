// The EPROM of an opened card read whole, as a run and the host's commands
// read it before they do anything else with it.
#pragma once

#include <cstdint>

#include "card/device_record.h"
#include "eprom/eprom_bus.h"

// Opens the card's EPROM window, maps it and reads its EPROM_REGION_SIZE
// bytes into `eprom`, and leaves `*bus` over the window. 1 on success; 0
// after "ERROR: Could not access EPROM for writing." when the window cannot
// be opened or mapped (then nothing is read). closeDevice puts it all back.
int readWholeEprom(DeviceRecord* record, EpromBus* bus, std::uint8_t* eprom);
