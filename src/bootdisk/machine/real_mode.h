// BIOS interrupts from protected mode: realModeInterrupt (boot/entry.asm)
// drops to real mode, raises the interrupt with these registers, and comes
// back with the registers and flags the BIOS left. Buffers handed to the
// BIOS must lie in the first 64 KB (segment 0): lowBuffer is one.
#pragma once

#include <cstdint>

namespace bootdisk {

struct RealModeRegisters {
    std::uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    std::uint16_t ds, es;
    std::uint32_t flags;
};
static_assert(sizeof(RealModeRegisters) == 36);

constexpr std::uint32_t FLAG_CARRY = 1;

constexpr std::uint32_t LOW_BUFFER_SIZE = 8192;
extern std::uint8_t lowBuffer[LOW_BUFFER_SIZE];

}  // namespace bootdisk

extern "C" void realModeInterrupt(int number, bootdisk::RealModeRegisters* registers);
extern "C" std::uint8_t bootDrive;
