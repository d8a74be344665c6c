/*
 * Builds the virtual devices in slot order and keeps an address map of the ranges they decode. A
 * configuration write that changes a function's ranges calls back into follow, which recomputes
 * that one device's ranges and replaces them in the map; decode then just looks an address up. The
 * map and the callbacks refer to devices by index and by pointer, so the list must not grow,
 * shrink or be reordered after reset.
 */
#include "sim/pci_bus.h"

#include <algorithm>

#include "sim/device_model.h"

namespace sim {

void PciBus::reset(const std::vector<DeviceDescription>& descriptions, VirtualClock& clock) {
    // Emptied before the devices go, since its ranges point at regions inside them.
    map_.clear();
    romLive_.assign(descriptions.size(), false);
    romOpened_.reset();
    devices.clear();
    devices.reserve(descriptions.size());
    for (const DeviceDescription& description : descriptions) {
        VirtualDevice device;
        const DeviceKind kind = resolveKind(description);
        device.function.reset(description, kind);
        if (deviceModel(kind).flashBehindRom) {
            device.flash = std::make_unique<FlashEprom>();
            device.flash->reset(description.eprom, description.flash, description.flashFaults);
        }
        devices.push_back(std::move(device));
    }
    // Sorting has to come before the regions and callbacks are set up: it moves the devices, and a
    // callback holds its device's final index. The binary search in find relies on this order too.
    std::stable_sort(devices.begin(), devices.end(), [](const VirtualDevice& a, const VirtualDevice& b) {
        return a.function.slot < b.function.slot;
    });
    // No callback is installed yet, so the header change made here does not touch the map.
    markMultiFunctionDevices(descriptions);
    // The devices stay where they are from here on; the regions refer to them.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        VirtualDevice& device = devices[i];
        const DeviceModel& model = deviceModel(device.function.kind);
        for (int bar = 0; bar < 5; ++bar) {
            if (model.memoryBars[static_cast<std::size_t>(bar)]) {
                device.regions[bar] = memoryOps(device.memory[bar]);
            }
        }
        if (device.flash) {
            device.regions[ROM_BAR_INDEX] = flashOps(*device.flash, clock);
        }
        // Ranges that already decode at reset raised no callback, hence the direct call to follow
        // after this. It may also set romOpened_ for a ROM that starts switched on.
        device.function.onDecodeChange = [this, i] { follow(i); };
        follow(i);
    }
}

// A model's fallback BAR (a card's BAR4, a dummy range that holds address
// space for the companion's registers) answers only where no other range
// does. Else the first function in bus order answers, its ROM before its BARs.
std::vector<MappedRange> PciBus::liveRanges(std::size_t index) {
    VirtualDevice& device = devices[index];
    std::vector<MappedRange> ranges;
    std::uint64_t position = 0;
    for (int bar : {ROM_BAR_INDEX, 0, 1, 2, 3, 4}) {
        // Counted before any range is skipped, so the ROM has position 1 and BAR0 position 2
        // whatever else decodes.
        ++position;
        const std::optional<DecodedRange> range = device.function.decoded(bar);
        if (!range || !device.regions[bar]) {
            continue;
        }
        const bool dummy = bar == deviceModel(device.function.kind).fallbackBar;
        // Smaller ranks take precedence. Device 1's BAR0 has 0x102; device 0's fallback BAR4 has
        // bit 40 set as well as position 6, which puts it behind every ordinary range.
        const std::uint64_t rank = (std::uint64_t{dummy} << 40) | (std::uint64_t{index} << 8) | position;
        ranges.push_back({rank, range->base, range->size, &*device.regions[bar], index, bar});
    }
    return ranges;
}

void PciBus::follow(std::size_t index) {
    std::vector<MappedRange> ranges = liveRanges(index);
    map_.setDevice(index, ranges);
    const bool romLive = std::any_of(ranges.begin(), ranges.end(),
                                     [](const MappedRange& range) { return range.bar == ROM_BAR_INDEX; });
    // Looks for the change from off to on, so moving a live ROM does not count. Switching memory
    // decoding back on with the ROM still enabled does. romOpened_ keeps its slot after the ROM
    // goes off again.
    if (romLive && !romLive_[index]) {
        romOpened_ = devices[index].function.slot;
    }
    romLive_[index] = romLive;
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
            // Looks for any function other than 0 with the same bus and device number.
            others = others || (d.slot.bus == slot.bus && d.slot.device == slot.device && d.slot.function != 0);
        }
        if (others && !given) {
            first.function.setByte(0x0E, static_cast<std::uint8_t>(first.function.readByte(0x0E) | 0x80));
        }
    }
}

VirtualDevice* PciBus::find(PciSlot slot) {
    auto device = std::lower_bound(devices.begin(), devices.end(), slot,
                                   [](const VirtualDevice& d, PciSlot s) { return d.function.slot < s; });
    // lower_bound gives the first slot not below the wanted one, which may be a later device or
    // the end.
    return device != devices.end() && device->function.slot == slot ? &*device : nullptr;
}

const VirtualDevice* PciBus::find(PciSlot slot) const {
    return const_cast<PciBus*>(this)->find(slot);
}

std::optional<BusTarget> PciBus::decode(std::uint32_t physical) {
    const MappedRange* range = map_.find(physical);
    if (range == nullptr) {
        return std::nullopt;
    }
    // The offset counts from the range's base: 0xF4000010 in a range at 0xF4000000 gives 0x10.
    return BusTarget{&devices[range->device], range->bar, physical - range->base, range->region};
}

}  // namespace sim
