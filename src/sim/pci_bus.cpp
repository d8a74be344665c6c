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
    markMultiFunctionDevices(descriptions);
}

// Function 0 of a device with more functions says so in its header type,
// unless its configuration space was given whole.
void PciBus::markMultiFunctionDevices(const std::vector<DeviceDescription>& descriptions) {
    for (VirtualDevice& first : devices) {
        const PciSlot slot = first.function.slot;
        if (slot.function != 0) {
            continue;
        }
        bool given = false, others = false;
        for (const DeviceDescription& d : descriptions) {
            given = given || (d.slot == slot && d.configSpace.has_value());
            others = others || (d.slot.bus == slot.bus && d.slot.device == slot.device && d.slot.function != 0);
        }
        if (others && !given) {
            first.function.setByte(0x0E, static_cast<std::uint8_t>(first.function.readByte(0x0E) | 0x80));
        }
    }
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
    // A card's BAR4 is a dummy range that holds address space for the
    // companion's registers: it answers only where no other range does.
    for (const bool dummyPass : {false, true}) {
        for (VirtualDevice& device : devices) {
            const std::optional<DecodedRange> range = device.function.decode(physical);
            if (!range) {
                continue;
            }
            const bool dummy = device.function.kind == DeviceKind::Card && range->bar == 4;
            const bool hasModel = range->bar == ROM_BAR_INDEX ? device.flash != nullptr : device.modelled[range->bar];
            if (hasModel && dummy == dummyPass) {
                return BusTarget{&device, range->bar, physical - range->base};
            }
        }
    }
    return std::nullopt;
}

}  // namespace sim
