// The host seam on the PC's own firmware: the PCI BIOS through interrupt
// 1Ah from real mode, physical memory one to one (protected mode with flat
// 4 GB segments and no paging), device memory by plain loads and stores,
// and the calibrated time-stamp counter as the clock.
#include "platform/host.h"

#include "clock.h"
#include "real_mode.h"

namespace {

bootdisk::RealModeRegisters toRealMode(const RegisterBlock& block) {
    bootdisk::RealModeRegisters registers{};
    registers.eax = block.eax;
    registers.ebx = block.ebx;
    registers.ecx = block.ecx;
    registers.edx = block.edx;
    registers.esi = block.esi;
    registers.edi = block.edi;
    return registers;
}

void fromRealMode(const bootdisk::RealModeRegisters& registers, RegisterBlock* block) {
    block->eax = registers.eax;
    block->ebx = registers.ebx;
    block->ecx = registers.ecx;
    block->edx = registers.edx;
    block->esi = registers.esi;
    block->edi = registers.edi;
    block->carry = (registers.flags & bootdisk::FLAG_CARRY) != 0 ? 1 : 0;
}

}  // namespace

void hostPciBiosCall(const RegisterBlock* in, RegisterBlock* out) {
    bootdisk::RealModeRegisters registers = toRealMode(*in);
    realModeInterrupt(0x1a, &registers);
    fromRealMode(registers, out);
}

int hostMapPhysical(std::uint32_t physicalBase, std::uint32_t size, std::uintptr_t* linearAddress) {
    if (size == 0 || physicalBase + (size - 1) < physicalBase) {
        return 0;  // past the end of the 32-bit address space
    }
    *linearAddress = physicalBase;
    return 1;
}

int hostRealModeInterrupt(std::uint8_t interruptNumber, RegisterBlock* registers) {
    bootdisk::RealModeRegisters real = toRealMode(*registers);
    realModeInterrupt(interruptNumber, &real);
    fromRealMode(real, registers);
    return 1;
}

std::uint8_t hostRead8(std::uintptr_t address) {
    return *reinterpret_cast<volatile std::uint8_t*>(address);
}

void hostWrite8(std::uintptr_t address, std::uint8_t value) {
    *reinterpret_cast<volatile std::uint8_t*>(address) = value;
}

std::uint32_t hostRead32(std::uintptr_t address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
}

void hostWrite32(std::uintptr_t address, std::uint32_t value) {
    *reinterpret_cast<volatile std::uint32_t*>(address) = value;
}

std::uint64_t hostMicroseconds() {
    return bootdisk::clockMicroseconds();
}
