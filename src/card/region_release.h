// Giving the card's ranges back, and closing the card.
#pragma once

#include "card/device_record.h"

void releaseRegion(MemoryRegion* region);
void releaseMemory0(DeviceRecord* record);
void releaseMemory1(DeviceRecord* record);
// Gives every range back and puts the EPROM window back
// (restoreEpromWindow); the companion's registers stay mapped.
void closeDevice(DeviceRecord* record);
