/*
 * Moves sectors between the boot disk and memory at any address, though the BIOS reaches only low
 * memory. readSectors and writeSectors cut a request into chunks, and transfer passes each one
 * through lowBuffer with one BIOS call. Buffer and packet are shared by all calls, so transfers
 * must not overlap.
 */
#include "disk.h"

#include <cstring>

#include "bootdisk/disk_layout.h"
#include "real_mode.h"

namespace bootdisk {

std::uint8_t lowBuffer[LOW_BUFFER_SIZE] __attribute__((section(".lowbss"), aligned(16)));

namespace {

// The field order and sizes are fixed by the BIOS's extended disk services; the packet is 16
// bytes, as its size field says.
struct DiskAddressPacket {
    std::uint8_t size;
    std::uint8_t reserved;
    std::uint16_t count;
    std::uint16_t offset;
    std::uint16_t segment;
    std::uint64_t lba;
};

DiskAddressPacket packet __attribute__((section(".lowbss"), aligned(16)));

// 8192 / 512 = 16 sectors a call, so 40 sectors go as 16, 16 and 8.
constexpr std::uint32_t CHUNK_SECTORS = LOW_BUFFER_SIZE / SECTOR_SIZE;

std::uint32_t transfer(std::uint8_t function, std::uint32_t lba, std::uint32_t count) {
    const auto linear = reinterpret_cast<std::uintptr_t>(lowBuffer);
    // The linear address becomes segment and offset: 0x5230 gives 0x0523:0000.
    packet = DiskAddressPacket{0x10, 0, static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(linear & 0xf),
                               static_cast<std::uint16_t>(linear >> 4), lba};
    RealModeRegisters registers{};
    registers.eax = static_cast<std::uint32_t>(function) << 8;
    registers.edx = bootDrive;
    // The BIOS takes the packet at DS:SI. DS stays 0 here, so the packet must lie in the first 64
    // KB.
    registers.esi = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&packet));
    realModeInterrupt(0x13, &registers);
    if ((registers.flags & FLAG_CARRY) == 0) return 0;
    const std::uint32_t status = (registers.eax >> 8) & 0xff;
    // A failure without a status byte must not look like success, hence a value outside the byte's
    // range.
    return status != 0 ? status : 0x100;
}

}  // namespace

std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, void* into) {
    auto* target = static_cast<std::uint8_t*>(into);
    while (count > 0) {
        const std::uint32_t now = count < CHUNK_SECTORS ? count : CHUNK_SECTORS;
        if (const std::uint32_t status = transfer(0x42, lba, now)) return status;
        std::memcpy(target, lowBuffer, now * SECTOR_SIZE);
        target += now * SECTOR_SIZE;
        lba += now;
        count -= now;
    }
    return 0;
}

// On a failure the chunks already written stay on the disk; the caller learns only the status.
std::uint32_t writeSectors(std::uint32_t lba, std::uint32_t count, const void* from) {
    const auto* source = static_cast<const std::uint8_t*>(from);
    while (count > 0) {
        const std::uint32_t now = count < CHUNK_SECTORS ? count : CHUNK_SECTORS;
        std::memcpy(lowBuffer, source, now * SECTOR_SIZE);
        if (const std::uint32_t status = transfer(0x43, lba, now)) return status;
        source += now * SECTOR_SIZE;
        lba += now;
        count -= now;
    }
    return 0;
}

}  // namespace bootdisk
