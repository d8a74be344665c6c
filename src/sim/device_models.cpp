// The list of the device models, and the kind a function's IDs resolve to.
#include "sim/device_model.h"

namespace sim {

namespace {

// In the order Automatic tries them.
const DeviceModel* const MODELS[] = {&ORBEL_COMPANION_MODEL, &CORVANTA_CARD_MODEL};

// The list ends at the first entry with vendor 0, so a function whose vendor ID is 0 matches no
// model.
bool standsFor(const DeviceModel& model, std::uint16_t vendorId, std::uint16_t deviceId) {
    for (const PciId* id = model.ids; id->vendorId != 0; ++id) {
        if (id->vendorId == vendorId && id->deviceId == deviceId) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The plain model is not in MODELS; it is the fallback for a kind that no listed model carries.
const DeviceModel& deviceModel(DeviceKind kind) {
    for (const DeviceModel* model : MODELS) {
        if (model->kind == kind) {
            return *model;
        }
    }
    return PLAIN_FUNCTION_MODEL;
}

std::array<std::uint32_t, 5> defaultBarMasks(DeviceKind kind) { return deviceModel(kind).barMasks; }

std::uint32_t defaultRomMask(DeviceKind kind) { return deviceModel(kind).romMask; }

// An explicit kind wins over the IDs. For Automatic the first match in MODELS order decides, and
// unknown IDs give Plain.
DeviceKind resolveKind(DeviceKind kind, std::uint16_t vendorId, std::uint16_t deviceId) {
    if (kind != DeviceKind::Automatic) {
        return kind;
    }
    for (const DeviceModel* model : MODELS) {
        if (standsFor(*model, vendorId, deviceId)) {
            return model->kind;
        }
    }
    return DeviceKind::Plain;
}

// A configuration space image takes precedence over the separate ID fields. Its words are
// little-endian: bytes 7A 7A 42 00 give vendor 0x7A7A and device 0x0042.
DeviceKind resolveKind(const DeviceDescription& device) {
    if (!device.configSpace) {
        return resolveKind(device.kind, device.vendorId, device.deviceId);
    }
    const auto& c = *device.configSpace;
    return resolveKind(device.kind, static_cast<std::uint16_t>(c[0] | c[1] << 8),
                       static_cast<std::uint16_t>(c[2] | c[3] << 8));
}

}  // namespace sim
