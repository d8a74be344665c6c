// Physical memory mapping over the DPMI host: makes a physical range of the
// PCI bus reachable at a linear address. Mappings are never given back.
#pragma once

#include <cstdint>

#include "platform/host.h"

// Ranges that begin below 1 MB are refused without asking the host.
constexpr std::uint32_t LOWEST_MAPPABLE_ADDRESS = 0x100000;

// 1 and the linear address stored, or 0 with nothing stored.
int mapPhysical(std::uint32_t physicalAddress, std::uint32_t size, std::uintptr_t* linearAddress);

// The linear address of a read-write mapping of the range, or 0 when it was
// not mapped. `writable` is accepted for the card layer's sake and ignored.
std::uintptr_t mapRegion(std::uint32_t physicalAddress, std::uint32_t size, int writable);

// Does nothing: a mapping stays valid to the end of the process.
void releaseMapping(std::uintptr_t linearAddress, std::uint32_t size);

// Always 1.
int mappingServicePresent();

// One 32-bit word at a physical address, through a 4-byte mapping.
int peekPhysicalDword(std::uint32_t physicalAddress, std::uint32_t* value);
int pokePhysicalDword(std::uint32_t physicalAddress, std::uint32_t value);

// Raises `interruptNumber` in real mode carrying EAX, EBX, ECX, ESI and EDI of
// `in`; copies those five back into `out` and returns the EAX the call left.
std::uint32_t simulateRealModeInterrupt(int interruptNumber, const RegisterBlock* in, RegisterBlock* out);
