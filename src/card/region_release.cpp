// Giving the card's ranges back, and closing the card.
#include "card/region_release.h"

#include "card/eprom_window.h"
#include "platform/physical_mapping.h"

void releaseRegion(MemoryRegion* region) {
    if (region->linearAddress == 0 || region->mappedSize == 0) {
        return;
    }
    releaseMapping(region->linearAddress, region->mappedSize);
    region->mappedSize = 0;
    region->linearAddress = 0;
}

void releaseMemory0(DeviceRecord* record) {
    releaseRegion(&record->memory0);
}

void releaseMemory1(DeviceRecord* record) {
    releaseRegion(&record->memory1);
}

void closeDevice(DeviceRecord* record) {
    releaseRegion(&record->controlRegisters);
    releaseRegion(&record->memory0);
    releaseRegion(&record->memory1);
    releaseRegion(&record->auxiliaryRegion);
    releaseRegion(&record->dummyRegion);
    // The window is put back while the EPROM region is still marked mapped.
    (void)restoreEpromWindow(record);
    releaseRegion(&record->epromRegion);
    // The companion's control registers stay mapped; nothing gives them back.
}
