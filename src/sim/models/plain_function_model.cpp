// Any other PCI function: its configuration space only; its ranges decode
// nothing.
#include "sim/device_model.h"

namespace sim {

namespace {

constexpr PciId NO_IDS[] = {{0, 0}};

}  // namespace

const DeviceModel PLAIN_FUNCTION_MODEL = {
    .kind = DeviceKind::Plain,
    .name = "plain function",
    .ids = NO_IDS,
    .barMasks = {0, 0, 0, 0, 0},
    .romMask = 0,
    .memoryBars = {false, false, false, false, false},
    .flashBehindRom = false,
    .fallbackBar = -1,
};

DeviceDescription hostBridgeDescription() {
    DeviceDescription host;
    host.slot = {0, 0, 0};
    host.kind = DeviceKind::Plain;
    host.vendorId = 0x8086;
    host.deviceId = 0x1237;
    host.classCode = 0x060000;
    host.command = 0x0006;
    return host;
}

}  // namespace sim
