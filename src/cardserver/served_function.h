// One PCI function of the machine as QEMU's proxy device sees it: its
// configuration space and the memory its BARs decode, reached through the
// machine port, with what the proxy needs beyond a plain function.
//
// QEMU sizes the proxy's seven regions by writing all-ones to 0x10 + 4 * i,
// so for its expansion ROM slot (i = 6) it writes 0x28, not 0x30: until the
// next write there, 0x28 answers with the ROM BAR's size mask. QEMU then
// models 0x30 itself for its mapping and forwards every access to it here.
#pragma once

#include <array>
#include <cstdint>

#include "cardserver/machine_port.h"
#include "cardserver/proxy_message.h"

namespace cardserver {

class ServedFunction {
  public:
    ServedFunction(MachinePort& port, sim::PciSlot slot);

    sim::PciSlot slot() const { return slot_; }
    std::uint32_t configRead(const ConfigAccess& access);
    void configWrite(const ConfigAccess& access);
    std::uint64_t barRead(const BarAccess& access);
    void barWrite(const BarAccess& access);
    // A bus reset: the writable registers go back to their starting values.
    void reset();

  private:
    std::uint32_t configPart(std::uint8_t offset, unsigned width, std::uint32_t* written);
    std::uint32_t romSizeMask();

    MachinePort& port_;
    sim::PciSlot slot_;
    std::array<std::uint32_t, 16> startingHeader_{};  // the first 64 bytes, as dwords
    std::uint32_t romMask_ = 0;
    bool romSizing_ = false;                          // all-ones written to 0x28
};

}  // namespace cardserver
