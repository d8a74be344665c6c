/*
 * Models a page-write flash part as a state machine that moves on only when a caller passes in the
 * time. read and write first call settle, which ends a timed-out load and a finished write cycle,
 * and then act on the state left. Command stores go through commandTransition. When one opens a
 * load, startLoad clears the buffer, loadByte fills it, beginWriteCycle fixes when programming
 * ends and finishWriteCycle moves the buffer into the cells. Sector-erase parts branch off to
 * their own routines.
 */
#include "sim/flash_eprom.h"

#include <algorithm>

namespace sim {

const char* flashStateName(FlashState state) {
    switch (state) {
        case FlashState::Ready: return "ready";
        case FlashState::Unlock1: return "unlock1";
        case FlashState::Unlock2: return "unlock2";
        case FlashState::Loading: return "loading";
        case FlashState::WriteCycle: return "write-cycle";
        case FlashState::ProductId: return "product-id";
        case FlashState::ProductIdUnlock1: return "product-id-unlock1";
        case FlashState::ProductIdUnlock2: return "product-id-unlock2";
        case FlashState::ByteProgram: return "byte-program";
        case FlashState::EraseSetup: return "erase-setup";
        case FlashState::EraseUnlock1: return "erase-unlock1";
        case FlashState::EraseUnlock2: return "erase-unlock2";
        case FlashState::Programming: return "programming";
        case FlashState::Erasing: return "erasing";
    }
    return "?";
}

namespace {

bool isUnlock1(std::uint32_t offset, std::uint8_t value) {
    return offset == FLASH_UNLOCK_OFFSET_1 && value == FLASH_UNLOCK_DATA_1;
}
bool isUnlock2(std::uint32_t offset, std::uint8_t value) {
    return offset == FLASH_UNLOCK_OFFSET_2 && value == FLASH_UNLOCK_DATA_2;
}
bool isCommand(std::uint32_t offset, std::uint8_t value, std::uint8_t command) {
    return offset == FLASH_UNLOCK_OFFSET_1 && value == command;
}

}  // namespace

// The command sequence: where a store that is not page data takes the part.
// A store that breaks a sequence drops it back to the mode's idle state; an
// AA at 5555 starts a new sequence there.
FlashState commandTransition(FlashState state, std::uint32_t offset, std::uint8_t value) {
    // The two restart states keep a broken sequence in its own mode: a wrong store after an unlock
    // in ID mode falls back to ProductId, not to Ready.
    const FlashState normalRestart = isUnlock1(offset, value) ? FlashState::Unlock1 : FlashState::Ready;
    const FlashState idRestart = isUnlock1(offset, value) ? FlashState::ProductIdUnlock1 : FlashState::ProductId;
    switch (state) {
        case FlashState::Ready:
            return normalRestart;
        case FlashState::Unlock1:
            return isUnlock2(offset, value) ? FlashState::Unlock2 : normalRestart;
        case FlashState::Unlock2:
            if (isCommand(offset, value, FLASH_PAGE_LOAD)) {
                return FlashState::Loading;
            }
            return isCommand(offset, value, FLASH_ID_ENTRY) ? FlashState::ProductId : normalRestart;
        case FlashState::ProductId:
            // These parts also leave ID mode on a single F0 store anywhere.
            return value == FLASH_ID_EXIT ? FlashState::Ready : idRestart;
        case FlashState::ProductIdUnlock1:
            return isUnlock2(offset, value) ? FlashState::ProductIdUnlock2 : idRestart;
        case FlashState::ProductIdUnlock2:
            return isCommand(offset, value, FLASH_ID_EXIT) ? FlashState::Ready : idRestart;
        default:
            break;
    }
    return state;
}

namespace {

// A 32-bit xorshift step: state 1 becomes 0x42021. State 0 would stay 0 for good, which is why
// reset turns a seed of 0 into 1.
std::uint32_t nextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

std::uint32_t FlashEprom::pageSize() const {
    return std::clamp<std::uint32_t>(settings.pageSize, 1, FLASH_MAX_PAGE_SIZE);
}

// Assigning a fresh part clears the counters and sets the cells to 0xFF, so short contents are
// padded and long ones cut at EPROM_SIZE. contents must not be this part's own cells, which are
// replaced before the copy. The stuck bits need both the faults and the copied cells in place.
void FlashEprom::reset(const std::vector<std::uint8_t>& contents, const FlashSettings& flashSettings,
                       const FlashFaults& flashFaults) {
    *this = FlashEprom{};
    settings = flashSettings;
    faults = flashFaults;
    std::copy_n(contents.begin(), std::min<std::size_t>(contents.size(), EPROM_SIZE), cells.begin());
    applyStuckBits(-1);
    randomState = settings.seed == 0 ? 1 : settings.seed;
}

// startNs is when the load ended, which may lie well before the access that noticed it. A hanging
// cycle keeps the part in WriteCycle until reset, whatever cycleEndNs says.
void FlashEprom::beginWriteCycle(std::uint64_t startNs, bool timedOut) {
    if (loadedCount == 0) {
        state = FlashState::Ready;  // a page-load command with no data programs nothing
        return;
    }
    const int pageNumber = static_cast<int>(page);
    std::uint64_t cycleUs = settings.timings.writeCycleUs;
    if (faults.slowWriteCycle.matches(pageNumber)) {
        cycleUs = faults.slowWriteCycleUs;
    }
    state = FlashState::WriteCycle;
    cycleEndNs = startNs + cycleUs * 1000;
    cycleHangs = faults.hangingWriteCycle.matches(pageNumber);
    ++counters.writeCyclesStarted;
    // A full page that ends by timeout counts as neither partial nor timed out, because waiting is
    // the usual way for a load to end.
    if (loadedCount < pageSize()) {
        ++counters.partialPageLoads;
        counters.loadTimeouts += timedOut ? 1 : 0;
    }
}

std::uint8_t FlashEprom::unloadedByte(std::uint8_t old) {
    switch (settings.unloadedBytes) {
        case UnloadedBytes::Erased: return 0xFF;
        case UnloadedBytes::Kept: return old;
        // A number is drawn just for bytes the load left out, so the same seed and the same stores
        // give the same contents.
        case UnloadedBytes::Indeterminate: return static_cast<std::uint8_t>(nextRandom(randomState));
    }
    return old;
}

void FlashEprom::applyStuckBits(std::int64_t onlyPage) {
    if (onlyPage < 0) {
        applyStuckBitsIn(0, EPROM_SIZE);
    } else {
        applyStuckBitsIn(static_cast<std::uint32_t>(onlyPage) * pageSize(), pageSize());
    }
}

void FlashEprom::applyStuckBitsIn(std::uint32_t first, std::uint32_t count) {
    for (const StuckBits& stuck : faults.stuckBits) {
        const std::uint32_t offset = stuck.offset % EPROM_SIZE;
        // Testing offset - first after the lower bound avoids a sum. For a cell of 0x3C, mask 0x81
        // and value 0x01 give 0x3D: bit 7 is held at 0 and bit 0 at 1.
        if (offset >= first && offset - first < count) {
            std::uint8_t& cell = cells[stuck.offset % EPROM_SIZE];
            cell = static_cast<std::uint8_t>((cell & ~stuck.mask) | (stuck.value & stuck.mask));
        }
    }
}

void FlashEprom::finishWriteCycle() {
    const std::uint32_t base = static_cast<std::uint32_t>(page) * pageSize();
    // The mask leaves bit 7 out, so the corruption itself does not disturb the bit that DATA#
    // polling compares.
    const std::uint8_t corruption =
        faults.badReadback.matches(static_cast<int>(page)) ? static_cast<std::uint8_t>(faults.badReadbackMask & 0x7F) : 0;
    for (std::uint32_t i = 0; i < pageSize() && base + i < EPROM_SIZE; ++i) {
        std::uint8_t& cell = cells[base + i];
        cell = static_cast<std::uint8_t>((loaded[i] ? pageBuffer[i] : unloadedByte(cell)) ^ corruption);
    }
    // Stuck bits go in after the corruption, so they override it, and before page returns to -1,
    // which would select the whole part.
    applyStuckBits(page);
    state = FlashState::Ready;
    page = -1;
    ++counters.pagesProgrammed;
    // The cut is thrown with the page stored and the state back at Ready. Since settle runs first
    // in read and write, the access that meets the cut is not carried out. A setting of 0 means no
    // cut.
    if (faults.powerCutAfterPages != 0 && counters.pagesProgrammed == faults.powerCutAfterPages) {
        throw PowerCut(faults.powerCutAfterPages);
    }
}

void FlashEprom::settle(std::uint64_t nowNs) {
    if (settings.kind == FlashKind::SectorErase) {
        sectorSettle(nowNs);
        return;
    }
    const std::uint64_t loadTimeoutNs = std::uint64_t{settings.timings.byteLoadTimeoutUs} * 1000;
    // The two tests run in this order so that one late call can pass through both. With a 200 us
    // timeout and a 10000 us cycle, a last byte at 0 starts the cycle at 200 us, and an access at
    // 20000 us finds it over. A store exactly at the limit still joins the load.
    if (state == FlashState::Loading && nowNs > lastLoadNs + loadTimeoutNs) {
        beginWriteCycle(lastLoadNs + loadTimeoutNs, true);
    }
    if (state == FlashState::WriteCycle && !cycleHangs && nowNs >= cycleEndNs) {
        finishWriteCycle();
    }
}

std::uint8_t FlashEprom::idRead(std::uint32_t offset) const {
    if (offset <= 1) {
        return offset == 0 ? settings.manufacturerCode : settings.deviceCode;
    }
    return cells[offset];
}

std::uint8_t FlashEprom::read(std::uint32_t offset, std::uint64_t nowNs) {
    offset %= EPROM_SIZE;
    settle(nowNs);
    if (settings.kind == FlashKind::SectorErase) {
        return sectorRead(offset);
    }
    if (state == FlashState::Loading) {
        // With no byte loaded this returns to Ready, and the read below gives the array instead of
        // busy data.
        beginWriteCycle(nowNs, false);  // a read ends the page load at once, as a pause would
    }
    switch (state) {
        case FlashState::WriteCycle:
            return busyRead(lastByteLoaded);
        case FlashState::ProductId:
        case FlashState::ProductIdUnlock1:
        case FlashState::ProductIdUnlock2:
            return idRead(offset);
        default:
            return cells[offset];
    }
}

// For data 0x35 the reads alternate between 0xF5 and 0xB5: bit 7 is the complement, bit 6 flips
// and the low six bits are the data's.
std::uint8_t FlashEprom::busyRead(std::uint8_t data) {
    toggle = !toggle;
    return static_cast<std::uint8_t>((~data & 0x80) | (toggle ? 0x40 : 0) | (data & 0x3F));
}

void FlashEprom::loadByte(std::uint32_t offset, std::uint8_t value, std::uint64_t nowNs) {
    if (settings.writeProtected) {
        ++counters.storesIgnored;  // the load takes nothing, so no write cycle follows
        lastLoadNs = nowNs;
        return;
    }
    // The first byte taken chooses the page. Filling the whole page does not start the cycle; the
    // load stays open for rewrites until a timeout, a read or a store to another page.
    const std::int64_t storePage = offset / pageSize();
    if (page < 0) {
        page = storePage;
    }
    if (storePage != page) {
        // A store outside the page ends the load at once; the byte is lost.
        ++counters.storesIgnored;
        beginWriteCycle(nowNs, false);
        return;
    }
    const std::uint32_t index = offset % pageSize();
    // A repeated store to one byte replaces its value but counts once, so loadedCount is the
    // number of distinct bytes.
    if (!loaded[index]) {
        loaded[index] = true;
        ++loadedCount;
    }
    pageBuffer[index] = value;
    lastByteLoaded = value;
    lastLoadNs = nowNs;
}

void FlashEprom::startLoad(std::uint64_t nowNs) {
    state = FlashState::Loading;
    page = -1;
    loaded.fill(false);
    loadedCount = 0;
    lastLoadNs = nowNs;
}

// Whether a command-phase store did something: a step of a sequence, or the
// entry into or exit from product ID mode. Anything else is ignored.
static bool storeTaken(FlashState before, FlashState after) {
    switch (after) {
        case FlashState::Unlock1:
        case FlashState::Unlock2:
        case FlashState::Loading:
        case FlashState::ProductIdUnlock1:
        case FlashState::ProductIdUnlock2:
            return true;
        // The state after a store is not enough to judge it: Ready is also where a broken unlock
        // lands, so only arrivals from ID mode count as an exit.
        case FlashState::Ready:
            return before == FlashState::ProductId || before == FlashState::ProductIdUnlock2;
        case FlashState::ProductId:
            return before == FlashState::Unlock2;
        default:
            break;
    }
    return false;
}

void FlashEprom::write(std::uint32_t offset, std::uint8_t value, std::uint64_t nowNs) {
    offset %= EPROM_SIZE;
    settle(nowNs);
    ++counters.storesReached;
    // With commands off, a store goes straight into the cell, with no protection, page load or
    // write cycle.
    if (!settings.commands) {
        cells[offset] = value;
        return;
    }
    if (settings.kind == FlashKind::SectorErase) {
        sectorWrite(offset, value, nowNs);
        return;
    }
    switch (state) {
        case FlashState::WriteCycle:
            ++counters.storesIgnored;
            return;
        case FlashState::Loading:
            loadByte(offset, value, nowNs);
            return;
        case FlashState::Ready:
            // An AA at 5555 is kept out of this branch, so an unprotected part still accepts
            // command sequences.
            if (!settings.softwareProtection && !isUnlock1(offset, value)) {
                // An unprotected part takes a plain store as the first byte of a load.
                startLoad(nowNs);
                loadByte(offset, value, nowNs);
                return;
            }
            break;
        default:
            break;
    }
    const FlashState next = commandTransition(state, offset, value);
    if (!storeTaken(state, next)) {
        ++counters.storesIgnored;
    }
    // Loading is entered through startLoad, not by setting the state alone, because the last
    // page's buffer marks must be cleared and the byte-load time must run from this store.
    if (next == FlashState::Loading) {
        startLoad(nowNs);
    } else {
        state = next;
    }
}

}  // namespace sim
