// Mapping the card's ranges on demand, each at most once.
#include "card/region_mapping.h"

#include <cstdio>

#include "card/card_hardware.h"
#include "card/eprom_window.h"
#include "common/message_sink.h"
#include "platform/physical_mapping.h"

namespace {

// NewlyMapped is kept apart from AlreadyMapped so that addresses derived from a mapping are
// recorded just once, when it is made.
enum class MapOutcome { Failed, AlreadyMapped, NewlyMapped };

// A region with a linear address is mapped already and is left alone.
MapOutcome mapOnDemand(MemoryRegion* region, int writable) {
    if (region->linearAddress != 0) {
        return MapOutcome::AlreadyMapped;
    }
    const std::uintptr_t linear = mapRegion(region->physicalBase, region->size, writable);
    // The region is still untouched here, so a later call tries the mapping again.
    if (linear == 0) {
        return MapOutcome::Failed;
    }
    // Both fields are set together, because releaseRegion gives nothing back while either is 0.
    region->linearAddress = linear;
    region->mappedSize = region->size;
    return MapOutcome::NewlyMapped;
}

// One of the card's own ranges, with the phrase of its failure message.
int mapCardRange(const DeviceRecord* record, MemoryRegion* region, int writable, const char* phrase) {
    if (mapOnDemand(region, writable) != MapOutcome::Failed) {
        return 1;
    }
    messagesOf(record).err("Cannot %s for TARVO/Corvanta Device #%d.\n", phrase, static_cast<int>(record->deviceNumber));
    return 0;
}

}  // namespace

int mapControlRegisters(DeviceRecord* record) {
    const MapOutcome outcome = mapOnDemand(&record->controlRegisters, 1);
    if (outcome == MapOutcome::Failed) {
        messagesOf(record).err("Cannot %s for TARVO/Corvanta Device #%d.\n", "map Control Registers",
                     static_cast<int>(record->deviceNumber));
        return 0;
    }
    if (outcome == MapOutcome::NewlyMapped) {
        record->controlRegs = record->controlRegisters.linearAddress;
        record->upperControlRegs = record->controlRegs + UPPER_CONTROL_REGISTERS_OFFSET;
    }
    return 1;
}

int mapCompanionRegisters(DeviceRecord* record) {
    if (record->companionPresent == 0) {
        return 1;
    }
    const MapOutcome outcome = mapOnDemand(&record->companionControlRegisters, 1);
    if (outcome == MapOutcome::Failed) {
        messagesOf(record).err("Cannot %s for Orbel Device #%d.\n", "map Control Registers",
                     static_cast<int>(record->deviceNumber));
        return 0;
    }
    if (outcome == MapOutcome::NewlyMapped) {
        record->companionRegs = record->companionControlRegisters.linearAddress;
    }
    return 1;
}

int mapMemory0(DeviceRecord* record) {
    return mapCardRange(record, &record->memory0, 1, "map in Memory 0");
}

// Takes the base memory1 holds at the first mapping. Once enableEpromWrite has opened the window,
// that is aperture 1's base, no longer the one aperture 2 was opened with.
int mapMemory1(DeviceRecord* record) {
    return mapCardRange(record, &record->memory1, 1, "map in Memory 1");
}

int mapAuxiliaryRegion(DeviceRecord* record) {
    return mapCardRange(record, &record->auxiliaryRegion, 1, "map Auxilliary Region");
}

int mapDummyRegion(DeviceRecord* record) {
    if (mapOnDemand(&record->dummyRegion, 1) != MapOutcome::Failed) {
        return 1;
    }
    messagesOf(record).err("Cannot map Dummy Region for TARVO/Corvanta Device #%d.\n",
                 static_cast<int>(record->deviceNumber));
    return 0;
}

// The write flag counts only when the mapping is made; a region mapped earlier keeps the access it
// got then. That is why enableEpromWrite has to run before this.
int mapEpromRegion(DeviceRecord* record) {
    // Mapped at the base the region holds now: the window's once it is open.
    return mapCardRange(record, &record->epromRegion, record->access->epromWriteEnabled, "map2 Eprom Region");
}
