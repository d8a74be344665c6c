// The PCI bus: its functions in bus, device, function order, each with the
// device model behind its BARs, and the memory map derived from their live
// BARs on every access.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/flash_eprom.h"
#include "sim/pci_function.h"
#include "sim/sparse_memory.h"

namespace sim {

// A function and what it decodes: sparse memory behind each BAR that the
// kind gives a model (a card all five, a companion BAR0), and for a card the
// flash EPROM behind its ROM decoder.
struct VirtualDevice {
    PciFunction function;
    std::array<bool, 5> modelled{};
    std::array<SparseMemory, 5> ranges;
    std::unique_ptr<FlashEprom> flash;
};

// What a physical address reaches.
struct BusTarget {
    VirtualDevice* device = nullptr;
    int bar = 0;  // 0-4, or ROM_BAR_INDEX
    std::uint32_t offset = 0;
};

struct PciBus {
    std::vector<VirtualDevice> devices;  // sorted by slot

    void reset(const std::vector<DeviceDescription>& descriptions);
    VirtualDevice* find(PciSlot slot);
    const VirtualDevice* find(PciSlot slot) const;
    // The modelled range that decodes `physical` now; none: a master abort.
    std::optional<BusTarget> decode(std::uint32_t physical);

  private:
    void markMultiFunctionDevices(const std::vector<DeviceDescription>& descriptions);
};

}  // namespace sim
