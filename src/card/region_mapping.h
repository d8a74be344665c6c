// Mapping the card's ranges on demand, each at most once.
#pragma once

#include <cstdint>

#include "card/device_record.h"

// Maps the control registers (once) and records their banks' addresses;
// 1 on success, 0 after its message.
int mapControlRegisters(DeviceRecord* record);
int mapCompanionRegisters(DeviceRecord* record);
int mapMemory0(DeviceRecord* record);
int mapMemory1(DeviceRecord* record);
int mapAuxiliaryRegion(DeviceRecord* record);
int mapDummyRegion(DeviceRecord* record);
int mapEpromRegion(DeviceRecord* record);

