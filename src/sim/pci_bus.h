// The PCI bus: its functions in bus, device, function order, each with the
// regions behind its BARs and ROM decoder, and the address map of the live
// ones, which follows every write that moves a range.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/address_map.h"
#include "sim/flash_eprom.h"
#include "sim/region_ops.h"
#include "sim/pci_function.h"
#include "sim/sparse_memory.h"
#include "sim/virtual_clock.h"

namespace sim {

// A function and the models behind it: sparse memory behind each BAR the
// kind models (a card all five, a companion BAR0), and for a card the flash
// EPROM behind its ROM decoder. regions[bar] is empty where nothing is
// modelled (bar 0-4, or ROM_BAR_INDEX).
struct VirtualDevice {
    PciFunction function;
    std::array<SparseMemory, 5> memory;
    std::unique_ptr<FlashEprom> flash;
    std::array<std::optional<RegionOps>, 6> regions;
};

// What a physical address reaches.
struct BusTarget {
    VirtualDevice* device = nullptr;
    int bar = 0;  // 0-4, or ROM_BAR_INDEX
    std::uint32_t offset = 0;
    RegionOps* region = nullptr;
};

class PciBus {
  public:
    PciBus() = default;
    // The regions and the map point into the devices: a bus stays where it is.
    PciBus(const PciBus&) = delete;
    PciBus& operator=(const PciBus&) = delete;

    std::vector<VirtualDevice> devices;  // sorted by slot; fixed after reset

    // Builds the functions; flash timing and bus stalls run on `clock`.
    void reset(const std::vector<DeviceDescription>& descriptions, VirtualClock& clock);
    VirtualDevice* find(PciSlot slot);
    const VirtualDevice* find(PciSlot slot) const;
    // The modelled range that decodes `physical` now; none: a master abort.
    std::optional<BusTarget> decode(std::uint32_t physical);
    // The card with a flash whose ROM decoder was last switched on, if any.
    std::optional<PciSlot> romOpened() const { return romOpened_; }

  private:
    void markMultiFunctionDevices(const std::vector<DeviceDescription>& descriptions);
    std::vector<MappedRange> liveRanges(std::size_t index);
    void follow(std::size_t index);

    AddressMap map_;
    std::vector<bool> romLive_;
    std::optional<PciSlot> romOpened_;
};

}  // namespace sim
