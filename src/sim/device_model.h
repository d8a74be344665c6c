// The devices the virtual PC can build behind a PCI function, one model per
// kind, each in its own file under sim/models/: which PCI IDs it stands for,
// its BARs' default size masks, which BARs and the ROM have something behind
// them, and its place among the ranges. The virtual PC knows these from the
// hardware it models, never from the program it runs.
#pragma once

#include <array>
#include <cstdint>

#include "sim/machine_description.h"

namespace sim {

struct PciId {
    std::uint16_t vendorId;
    std::uint16_t deviceId;
};

struct DeviceModel {
    DeviceKind kind;
    const char* name;
    // The IDs a function of kind Automatic takes this model for; ends with {0, 0}.
    const PciId* ids;
    // Default size masks of BAR0 to BAR4 and of the ROM BAR (0: not decoded).
    std::array<std::uint32_t, 5> barMasks;
    std::uint32_t romMask;
    // The BARs with memory behind them.
    std::array<bool, 5> memoryBars;
    // A flash EPROM behind the ROM BAR.
    bool flashBehindRom;
    // A BAR that answers only where no other range does (it holds address
    // space for another device's registers), or -1.
    int fallbackBar;
};

// The models the virtual PC builds, one per kind other than Automatic.
extern const DeviceModel CORVANTA_CARD_MODEL;
extern const DeviceModel ORBEL_COMPANION_MODEL;
extern const DeviceModel PLAIN_FUNCTION_MODEL;

// The model of a resolved kind (Automatic gives the plain function's).
const DeviceModel& deviceModel(DeviceKind kind);

}  // namespace sim
