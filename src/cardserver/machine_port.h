// What the card server needs of the virtual PC, and nothing more: a
// function's configuration space and the memory its BARs decode at absolute
// addresses, each access 1, 2 or 4 bytes wide. The server is written against
// this port alone; machine_port.cpp is the one file that knows how the
// machine itself is reached.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/machine.h"

namespace cardserver {

class MachinePort {
  public:
    virtual ~MachinePort() = default;
    // A configuration access as the function's own logic takes it: only the
    // writable bits of a write change. `offset` is aligned to `width`.
    virtual std::uint32_t configRead(sim::PciSlot slot, std::uint8_t offset, unsigned width) = 0;
    virtual void configWrite(sim::PciSlot slot, std::uint8_t offset, unsigned width, std::uint32_t value) = 0;
    // A memory access at an absolute address; nobody decoding it reads all
    // ones and drops the write. Flash accesses may throw sim::PowerCut.
    virtual std::uint32_t memoryRead(std::uint32_t address, unsigned width) = 0;
    virtual void memoryWrite(std::uint32_t address, unsigned width, std::uint32_t value) = 0;
};

// The port over `machine`, which must outlive it.
std::unique_ptr<MachinePort> machinePort(sim::Machine& machine);

}  // namespace cardserver
