// The Orbel companion chip beside a card: its control registers behind BAR0
// (128 KB), nothing else.
#include "sim/device_model.h"

namespace sim {

namespace {

constexpr PciId ORBEL_IDS[] = {{0x7A7A, 0x0041}, {0, 0}};

}  // namespace

const DeviceModel ORBEL_COMPANION_MODEL = {
    .kind = DeviceKind::Companion,
    .name = "Orbel companion",
    .ids = ORBEL_IDS,
    .barMasks = {0xFFFE0000u, 0, 0, 0, 0},
    .romMask = 0,
    .memoryBars = {true, false, false, false, false},
    .flashBehindRom = false,
    .fallbackBar = -1,
};

}  // namespace sim
