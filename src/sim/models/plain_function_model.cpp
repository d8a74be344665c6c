// Any other PCI function: its configuration space only; its ranges decode
// nothing.
#include "sim/device_model.h"

namespace sim {

namespace {

constexpr PciId NO_IDS[] = {{0, 0}};

}  // namespace

const DeviceModel PLAIN_FUNCTION_MODEL = {
    DeviceKind::Plain, "plain function", NO_IDS, {0, 0, 0, 0, 0}, 0, {false, false, false, false, false}, false, -1,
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
