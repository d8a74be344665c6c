// Opening a listed card into its DeviceRecord.
#pragma once

#include <cstdint>

#include "card/card_access.h"
#include "card/device_record.h"

// 1 when the card is open and its control registers are mapped; 0 after a
// failure, whose message has been printed. The PCI BIOS access is
// initialised first when `access` has not found it yet. A device number that
// names no card of its DeviceList is refused before any configuration access.
int openDevice(DeviceRecord* record, CardAccess* access, std::int32_t deviceNumber);
