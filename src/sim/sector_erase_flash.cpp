// A sector-erase part, after the SST39SF and Am29F parts: AA/5555, 55/2AAA,
// then A0/5555 and one store programs that byte (a program only clears
// bits: the cell becomes old & new), or 80/5555, AA/5555, 55/2AAA and 30 at
// an address erases that address's sector to 0xFF. While a program or an
// erase runs, reads give DATA# (bit 7 of the byte programmed complemented;
// 0 during an erase, whose data is 0xFF) and a bit 6 that toggles from read
// to read; stores are ignored. Product ID entry and exit are those of the
// page-write part. A write-protected part answers its product ID and takes
// no program and no erase.
#include <algorithm>

#include "sim/flash_eprom.h"

namespace sim {

namespace {

bool isAt(std::uint32_t offset, std::uint32_t at, std::uint8_t value, std::uint8_t wanted) {
    return offset == at && value == wanted;
}

// The part's sector number of an offset.
int sectorOf(std::uint32_t offset, std::uint32_t sectorSize) {
    return static_cast<int>(offset / std::max<std::uint32_t>(sectorSize, 1));
}

}  // namespace

std::uint8_t FlashEprom::sectorRead(std::uint32_t offset) {
    switch (state) {
        case FlashState::Programming:
        case FlashState::Erasing:
            return busyRead(state == FlashState::Erasing ? 0xFF : programmedValue);
        case FlashState::ProductId:
        case FlashState::ProductIdUnlock1:
        case FlashState::ProductIdUnlock2:
            return idRead(offset);
        default:
            return cells[offset];
    }
}

void FlashEprom::startByteProgram(std::uint32_t offset, std::uint8_t value, std::uint64_t nowNs) {
    if (settings.writeProtected) {
        ++counters.storesIgnored;
        state = FlashState::Ready;
        return;
    }
    const int pageNumber = static_cast<int>(offset / FLASH_PAGE_SIZE);
    std::uint64_t us = settings.timings.byteProgramUs;
    if (faults.slowWriteCycle.matches(pageNumber)) {
        us = faults.slowWriteCycleUs;
    }
    state = FlashState::Programming;
    operationOffset = offset;
    programmedValue = value;
    cycleEndNs = nowNs + us * 1000;
    cycleHangs = faults.hangingWriteCycle.matches(pageNumber);
}

void FlashEprom::startSectorErase(std::uint32_t offset, std::uint64_t nowNs) {
    if (settings.writeProtected) {
        ++counters.storesIgnored;
        state = FlashState::Ready;
        return;
    }
    const std::uint32_t size = std::clamp<std::uint32_t>(settings.sectorSize, 1, EPROM_SIZE);
    const int sector = sectorOf(offset, size);
    state = FlashState::Erasing;
    operationOffset = static_cast<std::uint32_t>(sector) * size;
    cycleEndNs = nowNs + std::uint64_t{settings.timings.sectorEraseUs} * 1000;
    cycleHangs = faults.hangingErase.matches(sector);
    ++counters.erasesStarted;
    if (faults.powerCutDuringErase != 0 && counters.erasesStarted == faults.powerCutDuringErase) {
        // The cells are cleared at once when the erase starts; the power
        // fails before the part has ended it.
        std::fill_n(cells.begin() + operationOffset, std::min(size, EPROM_SIZE - operationOffset), 0xFF);
        applyStuckBitsIn(operationOffset, size);
        throw PowerCut(static_cast<std::uint32_t>(counters.pagesProgrammed), true);
    }
}

void FlashEprom::finishSectorOperation() {
    if (state == FlashState::Erasing) {
        const std::uint32_t size = std::clamp<std::uint32_t>(settings.sectorSize, 1, EPROM_SIZE);
        std::fill_n(cells.begin() + operationOffset, std::min(size, EPROM_SIZE - operationOffset), 0xFF);
        applyStuckBitsIn(operationOffset, size);
        ++counters.sectorsErased;
    } else {
        const int pageNumber = static_cast<int>(operationOffset / FLASH_PAGE_SIZE);
        const bool oneOff =
            !badProgramSpent && faults.badProgramOnce.matches(sectorOf(operationOffset, settings.sectorSize));
        badProgramSpent = badProgramSpent || oneOff;
        const std::uint8_t corruption = faults.badReadback.matches(pageNumber) || oneOff
                                            ? static_cast<std::uint8_t>(faults.badReadbackMask & 0x7F)
                                            : 0;
        std::uint8_t& cell = cells[operationOffset];
        cell = static_cast<std::uint8_t>(cell & (programmedValue ^ corruption));
        applyStuckBitsIn(operationOffset, 1);
        ++counters.bytesProgrammed;
    }
    state = FlashState::Ready;
}

void FlashEprom::sectorSettle(std::uint64_t nowNs) {
    if ((state == FlashState::Programming || state == FlashState::Erasing) && !cycleHangs && nowNs >= cycleEndNs) {
        finishSectorOperation();
    }
}

void FlashEprom::sectorWrite(std::uint32_t offset, std::uint8_t value, std::uint64_t nowNs) {
    const bool restart = isAt(offset, FLASH_UNLOCK_OFFSET_1, value, FLASH_UNLOCK_DATA_1);
    switch (state) {
        case FlashState::Programming:
        case FlashState::Erasing:
            ++counters.storesIgnored;
            return;
        case FlashState::ByteProgram:
            startByteProgram(offset, value, nowNs);
            return;
        case FlashState::Unlock2:
            if (isAt(offset, FLASH_UNLOCK_OFFSET_1, value, FLASH_ERASE_SETUP)) {
                state = FlashState::EraseSetup;
                return;
            }
            break;
        case FlashState::EraseSetup:
            state = restart ? FlashState::EraseUnlock1 : FlashState::Ready;
            counters.storesIgnored += restart ? 0 : 1;
            return;
        case FlashState::EraseUnlock1:
            state = isAt(offset, FLASH_UNLOCK_OFFSET_2, value, FLASH_UNLOCK_DATA_2)
                        ? FlashState::EraseUnlock2
                        : (restart ? FlashState::Unlock1 : FlashState::Ready);
            return;
        case FlashState::EraseUnlock2:
            if (value == FLASH_SECTOR_ERASE) {
                startSectorErase(offset, nowNs);
            } else {
                ++counters.storesIgnored;  // chip erase and anything else: not modelled, dropped
                state = restart ? FlashState::Unlock1 : FlashState::Ready;
            }
            return;
        default:
            break;
    }
    const FlashState next = commandTransition(state, offset, value);
    if (next == FlashState::Loading) {
        state = FlashState::ByteProgram;
        return;
    }
    const bool leftIdMode =
        next == FlashState::Ready && (state == FlashState::ProductId || state == FlashState::ProductIdUnlock2);
    const bool enteredIdMode = next == FlashState::ProductId && state == FlashState::Unlock2;
    if ((next == FlashState::Ready || next == FlashState::ProductId) && !leftIdMode && !enteredIdMode) {
        ++counters.storesIgnored;
    }
    state = next;
}

}  // namespace sim
