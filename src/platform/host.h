// The one seam between the program and a machine.
//
// These are the few primitives that the original platform gave the program:
// the PCI BIOS call (interrupt 1Ah), the DPMI host's physical mapping
// (function 0800h) and real-mode interrupt (function 0300h), plain loads and
// stores of device memory, and a monotonic clock. A host is a static library
// that defines every function below; an executable picks one at link time.
// Only the platform layers call the first three, and device memory is reached
// only through the accessors, one access per call, in program order.
#pragma once

#include <cstdint>

// A general register block, in and out of a PCI BIOS or real-mode call.
struct RegisterBlock {
    std::uint32_t eax;
    std::uint32_t ebx;
    std::uint32_t ecx;
    std::uint32_t edx;
    std::uint32_t esi;
    std::uint32_t edi;
    std::uint32_t carry;  // the carry flag: 0 clear, 1 set
};

// Raises the PCI BIOS service (interrupt 1Ah, AH = B1h) once with `in`;
// `out` receives the registers as the service left them.
void hostPciBiosCall(const RegisterBlock* in, RegisterBlock* out);

// Maps `size` bytes of physical address space from `physicalBase` into the
// program's address space. Returns 1 and stores the linear address, or 0 and
// stores nothing when the host refuses.
int hostMapPhysical(std::uint32_t physicalBase, std::uint32_t size, std::uintptr_t* linearAddress);

// Raises `interruptNumber` in real mode with the registers of `registers`
// and leaves the registers that the interrupt returned there. Returns 1 when
// the host made the call, 0 when it refuses (registers then unchanged).
int hostRealModeInterrupt(std::uint8_t interruptNumber, RegisterBlock* registers);

// Device memory at a linear address that a mapping gave out.
std::uint8_t hostRead8(std::uintptr_t address);
void hostWrite8(std::uintptr_t address, std::uint8_t value);
std::uint32_t hostRead32(std::uintptr_t address);
void hostWrite32(std::uintptr_t address, std::uint32_t value);

// Microseconds since an arbitrary start; never goes backwards.
std::uint64_t hostMicroseconds();
