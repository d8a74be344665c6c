// The opened card's EPROM as the EPROM layer's byte bus.
#pragma once

#include "card/device_record.h"
#include "eprom/eprom_bus.h"

// A bus over the card's mapped EPROM window: its size is what is mapped of
// the window now (0 before mapEpromRegion), each byte one load or store of
// device memory, the clock the host's. Every store is followed by one read of
// the second memory aperture when that is mapped: a read from the card does
// not pass the writes posted to it, so the store is complete before the next
// one is issued. The bus points at `record`, which must outlive it.
EpromBus cardEpromBus(DeviceRecord* record);
