// The boot disk's own transfers through the BIOS (int 13h), a few sectors at
// a time through a buffer in low memory, the way the loader
// (boot/loader.asm) chose at boot: the packet functions (AH = 42h read, 43h
// write) where the drive has them, else CHS transfers (AH = 02h, 03h) in the
// BIOS's geometry, each within one track and never across a 64 KB boundary
// of memory. A failed transfer is retried after a reset of the drive, as
// floppy drives need.
#pragma once

#include <cstdint>

namespace bootdisk {

// 0 on success, else the BIOS's status byte (AH), or 0x100 when the BIOS
// reported a failure without one; diskFailedSector() then names the first
// sector of the transfer that failed.
std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, void* into);
std::uint32_t writeSectors(std::uint32_t lba, std::uint32_t count, const void* from);
std::uint32_t diskFailedSector();

// The failure of the last transfer that failed with `status`, for a line:
// "disk status 0x03 at sector 261: try another floppy", with what to try on
// a floppy or on a stick or hard disk, as it failed to read or to write.
const char* diskFailureText(std::uint32_t status, bool writing);

}  // namespace bootdisk
