// A 64 KB byte-wide flash EPROM with JEDEC software data protection and
// page writes (128 bytes unless the part says otherwise), after the
// 29-series parts: the AA/55 unlock at
// 5555/2AAA, A0 (page load), 90 (product ID entry) and F0 (exit); a page load
// that ends when no byte follows within the byte-load time, when a store
// leaves the page or when the part is read; a write cycle
// during which reads give DATA# (bit 7 complemented) and a toggling bit 6.
//
// A sector-erase part (byte program and sector erase) has its own state
// machine, in sector_erase_flash.cpp, over the same cells and counters.
//
// Time is passed in by the caller (nanoseconds on the machine's clock); the
// part settles what has happened by then before it serves each access.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/machine_description.h"

namespace sim {

constexpr std::uint32_t FLASH_PAGE_SIZE = 128;
constexpr std::uint32_t FLASH_MAX_PAGE_SIZE = 256;
constexpr std::uint32_t FLASH_UNLOCK_OFFSET_1 = 0x5555;
constexpr std::uint32_t FLASH_UNLOCK_OFFSET_2 = 0x2AAA;
constexpr std::uint8_t FLASH_UNLOCK_DATA_1 = 0xAA;
constexpr std::uint8_t FLASH_UNLOCK_DATA_2 = 0x55;
constexpr std::uint8_t FLASH_PAGE_LOAD = 0xA0;
constexpr std::uint8_t FLASH_ID_ENTRY = 0x90;
constexpr std::uint8_t FLASH_ID_EXIT = 0xF0;
constexpr std::uint8_t FLASH_ERASE_SETUP = 0x80;
constexpr std::uint8_t FLASH_SECTOR_ERASE = 0x30;

// The power failed after the configured number of write cycles. Thrown out
// of the access that found the last of them ended, with that page programmed.
struct PowerCut : std::runtime_error {
    std::uint32_t pagesProgrammed;
    bool duringErase;  // a sector-erase part's: the cut came during an erase
    explicit PowerCut(std::uint32_t pages, bool erase = false)
        : std::runtime_error("virtual PC: power cut"), pagesProgrammed(pages), duringErase(erase) {}
    // "after 3 programmed pages" or "during a sector erase".
    std::string when() const {
        if (duringErase) {
            return "during a sector erase";
        }
        std::string text = "after ";
        text += std::to_string(pagesProgrammed);
        text += " programmed pages";
        return text;
    }
};

enum class FlashState {
    Ready,             // reads give the array
    Unlock1,           // AA at 5555 seen
    Unlock2,           // AA, 55 at 2AAA seen
    Loading,           // taking the bytes of one page
    WriteCycle,        // programming the loaded page
    ProductId,         // reads give the manufacturer and device codes
    ProductIdUnlock1,  // in ID mode, AA seen
    ProductIdUnlock2,  // in ID mode, AA, 55 seen
    // A sector-erase part's own states:
    ByteProgram,       // AA, 55, A0 seen: the next store is the byte to program
    EraseSetup,        // AA, 55, 80 seen
    EraseUnlock1,      // ... then AA
    EraseUnlock2,      // ... then 55: a 30 at a sector's address erases it
    Programming,       // a byte program runs
    Erasing,           // a sector erase runs
};

// Where a store in a command phase takes the part: a step of the AA/55
// sequence, product ID entry (90) and exit (AA/55/F0, or a single F0), a
// page load (A0); a store that breaks a sequence drops it.
FlashState commandTransition(FlashState state, std::uint32_t offset, std::uint8_t value);

const char* flashStateName(FlashState state);

struct FlashCounters {
    std::uint64_t storesReached = 0;       // every store that reached the part
    std::uint64_t storesIgnored = 0;       // protected writes, broken sequences, stores during a cycle
    std::uint64_t writeCyclesStarted = 0;
    std::uint64_t pagesProgrammed = 0;     // write cycles that ended
    std::uint64_t partialPageLoads = 0;    // write cycles of fewer than 128 loaded bytes
    std::uint64_t loadTimeouts = 0;        // of those, loads that the byte-load timeout cut short
    std::uint64_t bytesProgrammed = 0;     // byte programs that ended (sector-erase parts)
    std::uint64_t sectorsErased = 0;       // sector erases that ended
    std::uint64_t erasesStarted = 0;
};

struct FlashEprom {
    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(EPROM_SIZE, 0xFF);
    FlashSettings settings;
    FlashFaults faults;
    FlashState state = FlashState::Ready;
    FlashCounters counters;

    // The page being loaded or programmed.
    std::int64_t page = -1;  // page number, -1 until the first byte of a load
    std::array<std::uint8_t, FLASH_MAX_PAGE_SIZE> pageBuffer{};
    std::array<bool, FLASH_MAX_PAGE_SIZE> loaded{};
    std::uint32_t loadedCount = 0;
    std::uint8_t lastByteLoaded = 0;
    std::uint64_t lastLoadNs = 0;   // the last store of the load (or the A0)
    std::uint64_t cycleEndNs = 0;
    bool cycleHangs = false;
    bool toggle = false;
    std::uint32_t randomState = 1;
    // The byte program or sector erase under way (sector-erase parts).
    std::uint32_t operationOffset = 0;  // the byte, or the sector's first byte
    std::uint8_t programmedValue = 0;
    bool badProgramSpent = false;  // the one-off bad byte program has come

    // Starting contents (padded with 0xFF), settings and faults.
    void reset(const std::vector<std::uint8_t>& contents, const FlashSettings& flashSettings,
               const FlashFaults& flashFaults);

    std::uint8_t read(std::uint32_t offset, std::uint64_t nowNs);
    void write(std::uint32_t offset, std::uint8_t value, std::uint64_t nowNs);
    // Brings the part up to `nowNs`: ends a load whose time ran out and a
    // write cycle whose time is over. May throw PowerCut.
    void settle(std::uint64_t nowNs);

    std::uint32_t pageSize() const;

  private:
    std::uint8_t sectorRead(std::uint32_t offset);
    void sectorWrite(std::uint32_t offset, std::uint8_t value, std::uint64_t nowNs);
    void sectorSettle(std::uint64_t nowNs);
    void startByteProgram(std::uint32_t offset, std::uint8_t value, std::uint64_t nowNs);
    void startSectorErase(std::uint32_t offset, std::uint64_t nowNs);
    void finishSectorOperation();
    std::uint8_t idRead(std::uint32_t offset) const;
    // A read while a write cycle or an erase runs: bit 7 the complement of
    // `data` (DATA# polling), bit 6 toggling from one read to the next, the
    // other bits as `data`.
    std::uint8_t busyRead(std::uint8_t data);
    void startLoad(std::uint64_t nowNs);
    void loadByte(std::uint32_t offset, std::uint8_t value, std::uint64_t nowNs);
    void beginWriteCycle(std::uint64_t startNs, bool timedOut);
    void finishWriteCycle();
    std::uint8_t unloadedByte(std::uint8_t old);
    void applyStuckBits(std::int64_t onlyPage);  // -1: every stuck byte
    void applyStuckBitsIn(std::uint32_t first, std::uint32_t count);
};

}  // namespace sim
