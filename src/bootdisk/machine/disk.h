// The boot disk through the BIOS's extended disk services (int 13h, AH = 42h
// read, 43h write), a few sectors at a time through a buffer in low memory.
#pragma once

#include <cstdint>

namespace bootdisk {

// 0 on success, else the BIOS's status byte (AH), or 0x100 when the BIOS
// reported a failure without one.
std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, void* into);
std::uint32_t writeSectors(std::uint32_t lba, std::uint32_t count, const void* from);

}  // namespace bootdisk
