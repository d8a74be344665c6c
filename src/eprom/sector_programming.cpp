// The sector walk for a part that programs bytes and erases sectors: a
// sector none of whose bytes differ is left alone; one whose new bytes only
// clear bits of the old (new & old == new) has just the bytes that differ
// programmed; any other is erased and its bytes that are not 0xFF
// programmed. Every byte program and erase is waited for by DATA# polling,
// every touched sector read back whole and done again while it reads back
// wrong, as pages are. Marks, counts and outcomes stay per 128 bytes.
#include <cstdio>
#include <cstring>

#include "common/message_sink.h"
#include "eprom/rom_access.h"
#include "eprom/walk_state.h"

namespace {

std::uint64_t atLeastPollingLimit(std::uint64_t twiceLongest) {
    return twiceLongest > DATA_POLLING_LIMIT_US ? twiceLongest : DATA_POLLING_LIMIT_US;
}

void unlock(Walk& walk) {
    storeByte(walk, SDP_FIRST_COMMAND_OFFSET, SDP_FIRST_COMMAND);
    storeByte(walk, SDP_SECOND_COMMAND_OFFSET, SDP_SECOND_COMMAND);
}

// AA 55 80 AA 55, then 30 at the sector; the erased bytes read 0xFF.
WriteCycleEnd eraseSector(Walk& walk, const FlashPart& part, std::uint32_t sector) {
    unlock(walk);
    storeByte(walk, SDP_THIRD_COMMAND_OFFSET, FLASH_ERASE_SETUP);
    unlock(walk);
    storeByte(walk, sector, FLASH_SECTOR_ERASE_CONFIRM);
    ++walk.result.sectorsErased;
    return waitForBit7(walk.bus, sector, 0xFF, &walk.ioByte, atLeastPollingLimit(2ull * part.sectorEraseUs));
}

// AA 55 A0, then the byte at its offset.
WriteCycleEnd programByte(Walk& walk, const FlashPart& part, std::uint32_t offset, std::uint8_t value) {
    unlock(walk);
    storeByte(walk, SDP_THIRD_COMMAND_OFFSET, SDP_PAGE_WRITE_COMMAND);
    storeByte(walk, offset, value);
    ++walk.result.bytesProgrammed;
    return waitForBit7(walk.bus, offset, value, &walk.ioByte, atLeastPollingLimit(2ull * part.byteProgramUs));
}

// One sector of the walk: where, how big, the bytes wanted, those it held
// before the walk, and what it reads now (after each try, its read-back).
struct Sector {
    std::uint32_t offset;
    std::uint32_t size;
    const std::uint8_t* data;
    const std::uint8_t* before;
    std::uint8_t* now;
    int erased;  // 1 once a try asked for its erase
};

enum SectorWrite { SECTOR_GOOD, SECTOR_WRONG, SECTOR_HUNG };

// After an erase or a byte program whose byte never read as wanted, the part
// idle: 1 when the sector still reads as before the walk, so the part has
// taken nothing (its write protection, or a part not written this way) and
// the rest of the try would only wait out the polling limit byte by byte.
// Reads the sector into `now` either way.
int tookNothingYet(Walk& walk, Sector& sector) {
    readRom(walk.bus, sector.offset, sector.now, sector.size);
    return !romBytesDiffer(sector.now, sector.before, static_cast<std::int32_t>(sector.size));
}

SectorWrite writeSectorOnce(Walk& walk, const FlashPart& part, Sector& sector, int forceErase) {
    if (forceErase || !romBytesOnlyClearBits(sector.data, sector.now, sector.size)) {
        sector.erased = 1;
        const WriteCycleEnd end = eraseSector(walk, part, sector.offset);
        if (end == CYCLE_STILL_RUNS) {
            return SECTOR_HUNG;
        }
        if (end == BYTE_STAYS_WRONG && tookNothingYet(walk, sector)) {
            return SECTOR_WRONG;
        }
        std::memset(sector.now, 0xFF, sector.size);
    }
    for (std::uint32_t i = 0; i < sector.size; ++i) {
        if (sector.data[i] == sector.now[i]) {
            continue;
        }
        const WriteCycleEnd end = programByte(walk, part, sector.offset + i, sector.data[i]);
        if (end == CYCLE_STILL_RUNS) {
            return SECTOR_HUNG;
        }
        if (end == BYTE_STAYS_WRONG && tookNothingYet(walk, sector)) {
            return SECTOR_WRONG;
        }
    }
    readRom(walk.bus, sector.offset, sector.now, sector.size);
    return romBytesDiffer(sector.data, sector.now, static_cast<std::int32_t>(sector.size)) ? SECTOR_WRONG
                                                                                          : SECTOR_GOOD;
}

// Marks the sector's 128-byte pages below `end`: '.' for one the walk did
// not need to touch, 'O' or 'X' for one it wrote, by its read-back. After an
// erase or a byte program that never ended nothing was read back: every
// page the walk touched is bad.
void finishSector(Walk& walk, const Sector& sector, std::uint32_t end, std::uint32_t tries, SectorWrite write) {
    // A part that took nothing wrote nothing: only the pages that differ are bad.
    const int wroteAll = !walk.result.writeProtected && (walk.settings.updateAll != 0 || sector.erased);
    int reported = 0;
    for (std::uint32_t unit = 0; sector.offset + unit < end; unit += ROM_PAGE_SIZE) {
        const int written = wroteAll || romBytesDiffer(sector.data + unit, sector.before + unit, ROM_PAGE_SIZE);
        if (!written) {
            finishPage(walk, sector.offset + unit, PAGE_UNCHANGED, ".", 0);
        } else if (write != SECTOR_HUNG && !romBytesDiffer(sector.data + unit, sector.now + unit, ROM_PAGE_SIZE)) {
            finishPage(walk, sector.offset + unit, PAGE_WRITTEN, "O", tries);
        } else {
            if (!reported && !walk.result.writeProtected) {
                messagesOf(walk.bus).errText("Sector not read back correctly\n");
                reported = 1;
            }
            finishPage(walk, sector.offset + unit, PAGE_BAD, "X", tries);
        }
    }
}

// Writes one sector that differs, up to SECTOR_WRITE_TRIES tries, and marks
// it. Returns 0 when the walk must stop: an erase or a byte program that
// never ended, or a first sector that took nothing on any try (write
// protection) or never read back right (a part not written this way would
// lose every sector after it). A sector that keeps the same few wrong bits
// on every try has cells that no longer take a write: the walk goes on.
int programSector(Walk& walk, const FlashPart& part, Sector& sector, std::uint32_t end) {
    const int firstWrite = !walk.taken;
    int tookNothing = firstWrite;
    std::uint32_t tries = 0;
    SectorWrite write = SECTOR_WRONG;
    StuckCheck check;
    while (write == SECTOR_WRONG && tries < SECTOR_WRITE_TRIES) {
        // -a erases the sector on every try: an erase that takes nothing shows a part that takes nothing.
        write = writeSectorOnce(walk, part, sector, walk.settings.updateAll != 0);
        ++tries;
        tookNothing = tookNothing && write == SECTOR_WRONG &&
                      !romBytesDiffer(sector.now, sector.before, static_cast<std::int32_t>(sector.size));
        if (write == SECTOR_WRONG) {
            check.afterTry(wrongBits(sector.offset, sector.data, sector.now, sector.size));
        }
    }
    const int stuck = write == SECTOR_WRONG && check.stuckNow();
    if (write != SECTOR_GOOD) {
        noteBadWrite(walk, check);
    }
    if (write == SECTOR_HUNG) {
        walk.result.writeProtected = 0;  // nothing known of what it took
    } else {
        noteWriteProtection(walk, tookNothing, stuck, sector.data, sector.before, sector.size);
    }
    walk.result.firstWriteFailed = firstWrite && !tookNothing && write == SECTOR_WRONG && !stuck;
    finishSector(walk, sector, end, tries, write);
    return !walk.result.writeProtected && (write == SECTOR_GOOD || (write == SECTOR_WRONG && (!firstWrite || stuck)));
}

}  // namespace

std::uint32_t walkSectors(Walk& walk, const FlashPart& part, const std::uint8_t* buffer, std::uint32_t padded) {
    const std::uint32_t size = part.sectorSize;
    std::uint8_t* data = walk.scratch + size;
    std::uint8_t* before = walk.scratch + 2 * std::size_t{size};
    for (std::uint32_t offset = 0; offset < padded; offset += size) {
        const std::uint32_t end = padded - offset < size ? padded : offset + size;
        readRom(walk.bus, offset, before, size);
        std::memcpy(data, before, size);
        std::memcpy(data, buffer + offset, end - offset);
        std::memcpy(walk.scratch, before, size);
        Sector sector = {offset, size, data, before, walk.scratch, 0};
        if (walk.settings.updateAll == 0 && !romBytesDiffer(data, before, static_cast<std::int32_t>(size))) {
            finishSector(walk, sector, end, 0, SECTOR_GOOD);
            continue;
        }
        if (!mayStore(walk, offset)) {
            return offset;
        }
        if (!programSector(walk, part, sector, end)) {
            return end - ROM_PAGE_SIZE;
        }
    }
    return padded;
}
