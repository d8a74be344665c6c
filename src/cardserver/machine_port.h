// The machine as the card server reaches it: the virtual PC's own calls for
// a function's configuration space and for memory at absolute addresses,
// each access 1, 2 or 4 bytes wide, with every access of the guest put in
// the machine's trace (the machine's calls themselves leave none).
#pragma once

#include <cstdint>

#include "sim/machine.h"

namespace cardserver {

class MachinePort {
  public:
    explicit MachinePort(sim::Machine& machine) : machine_(machine) {}  // `machine` outlives the port

    // Only the writable bits of a write change. `offset` is aligned to
    // `width`. Traced as the PCI BIOS call that would make the access.
    std::uint32_t configRead(sim::PciSlot slot, std::uint8_t offset, unsigned width);
    void configWrite(sim::PciSlot slot, std::uint8_t offset, unsigned width, std::uint32_t value);
    // Nobody decoding the address: all ones, and the write is lost. Flash
    // accesses may throw sim::PowerCut. Traced as read8/read32... at the
    // physical address, wider or misaligned accesses byte by byte.
    std::uint32_t memoryRead(std::uint32_t address, unsigned width);
    void memoryWrite(std::uint32_t address, unsigned width, std::uint32_t value);

  private:
    void traceConfig(std::uint32_t function, sim::PciSlot slot, std::uint8_t offset, std::uint32_t value);
    void traceMemory(sim::TraceKind kind, std::uint64_t startNs, std::uint32_t address, std::uint32_t value);

    sim::Machine& machine_;
};

}  // namespace cardserver
