#include "disk.h"

#include <cstdio>
#include <cstring>

#include "bootdisk/disk_layout.h"
#include "real_mode.h"

// The loader's choice (boot/loader.asm): 1 for the packet functions, else
// the CHS geometry.
extern "C" std::uint8_t diskExtended;
extern "C" std::uint16_t diskTrackSectors;
extern "C" std::uint16_t diskHeads;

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

constexpr std::uint32_t CHUNK_SECTORS = LOW_BUFFER_SIZE / SECTOR_SIZE;
constexpr int TRIES = 3;
constexpr std::uint32_t DMA_BOUNDARY = 0x10000;
std::uint32_t failedSector = 0;

bool floppy() {
    return (bootDrive & 0x80) == 0;
}

// The BIOS's status of a call that set the carry flag, never 0.
std::uint32_t failureStatus(const RealModeRegisters& registers) {
    if ((registers.flags & FLAG_CARRY) == 0) return 0;
    const std::uint32_t status = (registers.eax >> 8) & 0xff;
    return status != 0 ? status : 0x100;
}

std::uint32_t packetTransfer(bool write, std::uint32_t lba, std::uint32_t count) {
    const auto linear = reinterpret_cast<std::uintptr_t>(lowBuffer);
    packet = DiskAddressPacket{0x10, 0, static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(linear & 0xf),
                               static_cast<std::uint16_t>(linear >> 4), lba};
    RealModeRegisters registers{};
    registers.eax = write ? 0x4300 : 0x4200;
    registers.edx = bootDrive;
    registers.esi = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&packet));
    realModeInterrupt(0x13, &registers);
    return failureStatus(registers);
}

std::uint32_t chsTransfer(bool write, std::uint32_t lba, std::uint32_t count) {
    const std::uint32_t track = lba / diskTrackSectors;
    const std::uint32_t sector = lba % diskTrackSectors + 1;
    const std::uint32_t head = track % diskHeads;
    const std::uint32_t cylinder = track / diskHeads;
    const auto linear = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lowBuffer));
    RealModeRegisters registers{};
    registers.eax = (write ? 0x0300u : 0x0200u) | count;
    registers.ecx = ((cylinder & 0xff) << 8) | ((cylinder >> 2) & 0xc0) | sector;
    registers.edx = (head << 8) | bootDrive;
    registers.es = static_cast<std::uint16_t>(linear >> 4);
    registers.ebx = linear & 0xf;
    realModeInterrupt(0x13, &registers);
    return failureStatus(registers);
}

void resetDrive() {
    RealModeRegisters registers{};
    registers.edx = bootDrive;
    realModeInterrupt(0x13, &registers);
}

// How many of `count` sectors from `lba` one transfer takes: the buffer's
// worth, and on the CHS path no more than the track holds from there on and
// than fit below the buffer's next 64 KB boundary.
std::uint32_t transferSize(std::uint32_t lba, std::uint32_t count) {
    std::uint32_t now = count < CHUNK_SECTORS ? count : CHUNK_SECTORS;
    if (diskExtended) return now;
    const std::uint32_t trackRest = diskTrackSectors - lba % diskTrackSectors;
    const auto linear = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lowBuffer));
    const std::uint32_t boundaryRest = (DMA_BOUNDARY - linear % DMA_BOUNDARY) / SECTOR_SIZE;
    if (now > trackRest) now = trackRest;
    if (now > boundaryRest) now = boundaryRest;
    return now;
}

// One transfer of at most transferSize() sectors, tried again after a reset.
std::uint32_t transfer(bool write, std::uint32_t lba, std::uint32_t count) {
    std::uint32_t status = 0;
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        status = diskExtended ? packetTransfer(write, lba, count) : chsTransfer(write, lba, count);
        if (status == 0) return 0;
        resetDrive();
    }
    failedSector = lba;
    return status;
}

}  // namespace

std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, void* into) {
    auto* target = static_cast<std::uint8_t*>(into);
    while (count > 0) {
        const std::uint32_t now = transferSize(lba, count);
        if (const std::uint32_t status = transfer(false, lba, now)) return status;
        std::memcpy(target, lowBuffer, now * SECTOR_SIZE);
        target += now * SECTOR_SIZE;
        lba += now;
        count -= now;
    }
    return 0;
}

std::uint32_t writeSectors(std::uint32_t lba, std::uint32_t count, const void* from) {
    const auto* source = static_cast<const std::uint8_t*>(from);
    while (count > 0) {
        const std::uint32_t now = transferSize(lba, count);
        std::memcpy(lowBuffer, source, now * SECTOR_SIZE);
        if (const std::uint32_t status = transfer(true, lba, now)) return status;
        source += now * SECTOR_SIZE;
        lba += now;
        count -= now;
    }
    return 0;
}

std::uint32_t diskFailedSector() {
    return failedSector;
}

const char* diskFailureText(std::uint32_t status, bool writing) {
    static char text[160];
    const char* advice = writing ? (floppy() ? "close the floppy's write-protect tab or try another floppy"
                                             : "the disk refuses writes: try another one")
                                 : (floppy() ? "try another floppy" : "write the disk again or try another one");
    std::snprintf(text, sizeof text, "disk status 0x%02x at sector %u: %s", static_cast<unsigned>(status),
                  static_cast<unsigned>(failedSector), advice);
    return text;
}

}  // namespace bootdisk
