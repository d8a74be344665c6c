// The Orbel companion chip beside a card: its control registers behind BAR0
// (128 KB), nothing else.
#include "sim/device_model.h"

namespace sim {

namespace {

constexpr PciId ORBEL_IDS[] = {{0x7A7A, 0x0041}, {0, 0}};

}  // namespace

const DeviceModel ORBEL_COMPANION_MODEL = {
    DeviceKind::Companion,
    "Orbel companion",
    ORBEL_IDS,
    {0xFFFE0000u, 0, 0, 0, 0},
    0,
    {true, false, false, false, false},
    false,
    -1,
};

}  // namespace sim
