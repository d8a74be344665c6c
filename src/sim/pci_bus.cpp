#include "sim/pci_bus.h"

#include <algorithm>

namespace sim {

void PciBus::reset(const std::vector<DeviceDescription>& descriptions) {
    devices.clear();
    devices.reserve(descriptions.size());
    for (const DeviceDescription& description : descriptions) {
        VirtualDevice device;
        std::uint16_t vendor = description.vendorId;
        std::uint16_t deviceId = description.deviceId;
        if (description.configSpace) {
            const auto& c = *description.configSpace;
            vendor = static_cast<std::uint16_t>(c[0] | c[1] << 8);
            deviceId = static_cast<std::uint16_t>(c[2] | c[3] << 8);
        }
        const DeviceKind kind = resolveKind(description.kind, vendor, deviceId);
        device.function.reset(description, kind);
        if (kind == DeviceKind::Card) {
            device.modelled.fill(true);
            device.flash = std::make_unique<FlashEprom>();
            device.flash->reset(description.eprom, description.flash, description.flashFaults);
        } else if (kind == DeviceKind::Companion) {
            device.modelled[0] = true;
        }
        devices.push_back(std::move(device));
    }
    std::stable_sort(devices.begin(), devices.end(), [](const VirtualDevice& a, const VirtualDevice& b) {
        return a.function.slot < b.function.slot;
    });
}

VirtualDevice* PciBus::find(PciSlot slot) {
    for (VirtualDevice& device : devices) {
        if (device.function.slot == slot) {
            return &device;
        }
    }
    return nullptr;
}

const VirtualDevice* PciBus::find(PciSlot slot) const {
    return const_cast<PciBus*>(this)->find(slot);
}

std::optional<BusTarget> PciBus::decode(std::uint32_t physical) {
    for (VirtualDevice& device : devices) {
        const std::optional<DecodedRange> range = device.function.decode(physical);
        if (!range) {
            continue;
        }
        const bool hasModel = range->bar == ROM_BAR_INDEX ? device.flash != nullptr : device.modelled[range->bar];
        if (hasModel) {
            return BusTarget{&device, range->bar, physical - range->base};
        }
    }
    return std::nullopt;
}

}  // namespace sim
