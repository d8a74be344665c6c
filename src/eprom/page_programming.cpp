// The page walk: compare each page of the part with the EPROM, program those
// that differ (or all of them) with the software-data-protection page write,
// wait for each write cycle by DATA# polling and mark every 128-byte page on
// the console.
#include "eprom/page_programming.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/message_sink.h"
#include "eprom/rom_access.h"
#include "eprom/walk_state.h"

namespace {

// The unlock and page-write commands, then the page itself, back to back:
// any pause here would end the part's page load early.
void loadPage(const EpromBus& bus, std::uint32_t offset, const std::uint8_t* page, std::uint32_t size,
              std::uint8_t* commandByte) {
    *commandByte = SDP_FIRST_COMMAND;
    writeRom(bus, SDP_FIRST_COMMAND_OFFSET, commandByte, 1);
    *commandByte = SDP_SECOND_COMMAND;
    writeRom(bus, SDP_SECOND_COMMAND_OFFSET, commandByte, 1);
    *commandByte = SDP_PAGE_WRITE_COMMAND;
    writeRom(bus, SDP_THIRD_COMMAND_OFFSET, commandByte, 1);
    writeRom(bus, offset, page, size);
}

// Waits, within the polling limit, for the toggle bit to stand still: a
// page that read back wrong may have polled complete on a byte that its
// load never reached while the part was still programming. Returns 0 when
// the part is still busy at the limit.
int waitUntilIdle(const EpromBus& bus, std::uint32_t offset, std::uint8_t* pollByte) {
    const std::uint64_t start = bus.microseconds(bus.context);
    while (!partIsIdle(bus, offset, pollByte)) {
        if (bus.microseconds(bus.context) - start >= DATA_POLLING_LIMIT_US) {
            return 0;
        }
    }
    return 1;
}

// The pause in each page's write cycle: a quarter of the part's longest
// cycle, once a page, as every wake-up costs (in a virtual machine most of
// all). It leaves a walk at real-time priority well under the kernel's
// real-time limit and ends within the cycle of any part but an unusually
// quick one, which then costs a page at most the pause.
constexpr std::uint32_t PAUSE_SHARE_OF_CYCLE = 4;

// Once the page's load is complete and a poll shows its write cycle running,
// hands the sink's pause a share of the time the cycle takes, so that a walk
// at real-time priority gives the processor up in every cycle instead of
// spinning until the kernel stops it (which it may do inside a page load).
void pauseDuringWriteCycle(Walk& walk, std::uint32_t lastOffset, std::uint8_t expected) {
    const ProgrammingSink* sink = walk.settings.sink;
    if (sink == nullptr || sink->pause == nullptr) {
        return;
    }
    readRom(walk.bus, lastOffset, &walk.ioByte, 1);
    if (((walk.ioByte ^ expected) & DATA_POLLING_BIT) == 0) {
        return;  // no cycle seen: DATA# polling tells the rest
    }
    const FlashPart* part = walk.settings.part;
    const std::uint32_t cycleUs =
        part != nullptr && part->writeCycleUs != 0 ? part->writeCycleUs : DATA_POLLING_LIMIT_US / 10;
    sink->pause(sink->context, cycleUs / PAUSE_SHARE_OF_CYCLE);
}

enum PageWrite {
    PAGE_WRITE_GOOD,      // the whole page reads back as loaded
    PAGE_WRITE_WRONG,     // the write cycle ended; the page reads back otherwise
    PAGE_WRITE_NO_CYCLE,  // the last byte never read as written, the part idle
    PAGE_WRITE_HUNG,      // the write cycle never ended
};

// One part page being written: where, how big, what it should hold and what
// it held before the walk wrote it.
struct PartPage {
    std::uint32_t offset;
    std::uint32_t size;
    const std::uint8_t* data;
    const std::uint8_t* before;
};

// One page write: the burst, the wait for its write cycle, the page read
// back whole. `lastByteWrong` tells whether the last byte read back wrong.
PageWrite writePageOnce(Walk& walk, const PartPage& page, int* lastByteWrong) {
    const EpromBus& bus = walk.bus;
    const std::uint32_t lastOffset = page.offset + page.size - 1;
    loadPage(bus, page.offset, page.data, page.size, &walk.ioByte);
    const std::uint8_t expected = page.data[page.size - 1];
    pauseDuringWriteCycle(walk, lastOffset, expected);
    const WriteCycleEnd end = waitForBit7(bus, lastOffset, expected, &walk.ioByte, DATA_POLLING_LIMIT_US);
    *lastByteWrong = 1;
    if (end == CYCLE_STILL_RUNS) {
        return PAGE_WRITE_HUNG;
    }
    if (end == BYTE_STAYS_WRONG) {
        return PAGE_WRITE_NO_CYCLE;
    }
    readRom(bus, lastOffset, &walk.ioByte, 1);
    *lastByteWrong = walk.ioByte != expected;
    readRom(bus, page.offset, walk.scratch, page.size);
    if (!romBytesDiffer(page.data, walk.scratch, static_cast<std::int32_t>(page.size))) {
        return PAGE_WRITE_GOOD;
    }
    return waitUntilIdle(bus, lastOffset, &walk.ioByte) ? PAGE_WRITE_WRONG : PAGE_WRITE_HUNG;
}

// After a page write came out wrong: reads the page back into the scratch
// buffer; 1 when it reads exactly as it was before, so the part took none of it.
int tookNothing(Walk& walk, const PartPage& page) {
    readRom(walk.bus, page.offset, walk.scratch, page.size);
    const auto size = static_cast<std::int32_t>(page.size);
    return !romBytesDiffer(walk.scratch, page.before, size) && romBytesDiffer(walk.scratch, page.data, size);
}

// What one part page's write came to.
struct PageResult {
    PageWrite write;
    std::uint32_t tries;
    int lastByteWrong;
    int stuck;  // 1: the same few bits read back wrong after every try
};

// Writes one page, again while it reads back wrong (PAGE_WRITE_TRIES writes
// at most). The part's write protection is on when the first page of the
// walk that the part is asked to change takes nothing at all on every try (a
// load cut short before its first byte takes nothing once), unless the page
// differs in only the few bits that then stay wrong: cells that no longer
// take a write look the same, so the walk goes on and the next page that
// differs tells the two apart.
PageResult writePage(Walk& walk, const PartPage& page) {
    PageResult result = {PAGE_WRITE_WRONG, 0, 0, 0};
    const int firstWrite = !walk.taken;
    int tookNothingYet = firstWrite;
    StuckCheck check;
    while (result.write != PAGE_WRITE_GOOD && result.write != PAGE_WRITE_HUNG && result.tries < PAGE_WRITE_TRIES) {
        result.write = writePageOnce(walk, page, &result.lastByteWrong);
        ++result.tries;
        if (result.write == PAGE_WRITE_GOOD || result.write == PAGE_WRITE_HUNG) {
            tookNothingYet = 0;
            check.stuck = 0;
            break;
        }
        const int nothing = tookNothing(walk, page);
        tookNothingYet = tookNothingYet && nothing;
        check.afterTry(wrongBits(page.offset, page.data, walk.scratch, page.size));
    }
    result.stuck = result.write == PAGE_WRITE_WRONG && check.stuckNow();
    if (result.write != PAGE_WRITE_GOOD) {
        noteBadWrite(walk, check);
    }
    if (result.write == PAGE_WRITE_HUNG) {
        walk.result.writeProtected = 0;  // nothing known of what it took
    } else {
        noteWriteProtection(walk, tookNothingYet, result.stuck, page.data, page.before, page.size);
    }
    return result;
}

// The 128-byte pages of a block (one part page, or the part pages of 128
// bytes when they are smaller): what became of each, for its mark.
constexpr std::uint32_t MAX_BLOCK_UNITS = FLASH_PART_MAX_PAGE_SIZE / ROM_PAGE_SIZE;

struct Block {
    std::uint32_t offset;
    std::uint32_t size;
    PageOutcome outcomes[MAX_BLOCK_UNITS];
    std::uint32_t tries[MAX_BLOCK_UNITS];
};

// Records a part page's result on the block's 128-byte pages it covers: one
// bad page makes its 128 bytes bad. Under write protection only the pages
// that differ are bad; the others were never changed.
void notePage(Block& block, const PartPage& page, const PageResult& result, int writeProtected) {
    for (std::uint32_t at = page.offset; at < page.offset + page.size; at += ROM_PAGE_SIZE) {
        const std::uint32_t unit = (at - block.offset) / ROM_PAGE_SIZE;
        const std::uint32_t inPage = at - page.offset;
        const std::uint32_t span = page.size < ROM_PAGE_SIZE ? page.size : ROM_PAGE_SIZE;
        PageOutcome outcome = result.write == PAGE_WRITE_GOOD ? PAGE_WRITTEN : PAGE_BAD;
        if (writeProtected && !romBytesDiffer(page.data + inPage, page.before + inPage, static_cast<std::int32_t>(span))) {
            outcome = PAGE_UNCHANGED;
        }
        if (block.outcomes[unit] != PAGE_BAD && outcome != PAGE_UNCHANGED) {
            block.outcomes[unit] = outcome;
        }
        block.tries[unit] = result.tries > block.tries[unit] ? result.tries : block.tries[unit];
    }
}

void finishBlock(Walk& walk, const Block& block, std::uint32_t padded) {
    static const char* const MARKS[] = {".", "O", "X"};
    for (std::uint32_t unit = 0; unit * ROM_PAGE_SIZE < block.size && block.offset + unit * ROM_PAGE_SIZE < padded;
         ++unit) {
        finishPage(walk, block.offset + unit * ROM_PAGE_SIZE, block.outcomes[unit], MARKS[block.outcomes[unit]],
                   block.tries[unit]);
    }
}

// Writes the part pages of one block that differ (all of them with -a) and
// marks the block. Returns 0 when the walk must stop: the part's write cycle
// never ended, a page's last byte never read as written on any try, so the
// next page would fare no better, the walk's first page write took nothing
// at all (the part's write protection) or never read back right (a part
// that is not written this way would lose every page after it), or the sink
// stopped it before the first store.
int programBlock(Walk& walk, Block& block, std::uint32_t pageSize, std::uint32_t padded, const std::uint8_t* data,
                 const std::uint8_t* before) {
    int goOn = 1;
    for (std::uint32_t inBlock = 0; inBlock < block.size && goOn; inBlock += pageSize) {
        const PartPage page = {block.offset + inBlock, pageSize, data + inBlock, before + inBlock};
        if (walk.settings.updateAll == 0 && !romBytesDiffer(page.data, page.before, static_cast<std::int32_t>(pageSize))) {
            continue;
        }
        if (!mayStore(walk, page.offset)) {
            return 0;
        }
        const int firstWrite = !walk.taken;
        const PageResult result = writePage(walk, page);
        notePage(block, page, result, walk.result.writeProtected);
        if (walk.result.writeProtected) {
            goOn = 0;
        } else if (result.write != PAGE_WRITE_GOOD) {
            if (result.lastByteWrong) {
                messagesOf(walk.bus).errText("Sector not read back correctly\n");
            }
            // A page with a few stuck bits tells nothing of how the part is
            // written: the walk goes on and writes the rest.
            walk.result.firstWriteFailed = firstWrite && result.write == PAGE_WRITE_WRONG && !result.stuck;
            goOn = result.write == PAGE_WRITE_WRONG && (!firstWrite || result.stuck);
        }
    }
    finishBlock(walk, block, padded);
    return goOn;
}

// The page walk in the part's page size, in blocks of one part page (or of
// 128 bytes for smaller pages). A block that reaches past the padded length
// keeps the EPROM's own bytes there.
std::uint32_t walkPages(Walk& walk, std::uint8_t* buffer, std::uint32_t padded, std::uint32_t pageSize,
                        std::uint8_t* data, std::uint8_t* before) {
    const std::uint32_t blockSize = pageSize < ROM_PAGE_SIZE ? ROM_PAGE_SIZE : pageSize;
    std::uint32_t offset = 0;
    for (; offset < padded; offset += blockSize) {
        const std::uint32_t inBuffer = padded - offset < blockSize ? padded - offset : blockSize;
        readRom(walk.bus, offset, before, blockSize);
        std::memcpy(data, before, blockSize);
        std::memcpy(data, buffer + offset, inBuffer);
        Block block = {offset, blockSize, {}, {}};
        if (!programBlock(walk, block, pageSize, padded, data, before)) {
            break;
        }
    }
    return offset;
}

}  // namespace

std::uint32_t padToWholePage(std::int32_t length, std::uint8_t* buffer) {
    if (length <= 0) {
        return 0;
    }
    std::uint32_t padded = static_cast<std::uint32_t>(length);
    const std::uint32_t rest = padded % ROM_PAGE_SIZE;
    if (rest != 0) {
        for (std::uint32_t i = padded; i < padded + ROM_PAGE_SIZE - rest; ++i) {
            buffer[i] = ROM_PAD_BYTE;
        }
        padded += ROM_PAGE_SIZE - rest;
    }
    return padded;
}

std::int32_t programImage(const EpromBus& bus, std::int32_t length, std::uint8_t* buffer,
                          const ProgrammingSettings& settings, PageWalkResult* result) {
    const FlashPart* part = settings.part;
    const int bySector = part != nullptr && part->method == FLASH_SECTOR_ERASE;
    std::uint32_t unit = ROM_PAGE_SIZE;
    if (part != nullptr) {
        unit = bySector ? part->sectorSize : (part->pageSize < ROM_PAGE_SIZE ? ROM_PAGE_SIZE : part->pageSize);
    }
    // The read-back buffer, then room for a page's data and its bytes before.
    std::uint8_t* scratch = static_cast<std::uint8_t*>(std::malloc(3 * std::size_t{unit}));
    if (scratch == nullptr) {
        messagesOf(bus).errText("Memory allocation error.\n");
        if (result != nullptr) {
            std::memset(result, 0, sizeof *result);
        }
        return 0;
    }
    // Freed however the walk ends: also when the virtual PC's power cut
    // unwinds it from inside a store.
    struct ScratchRelease {
        void* memory;
        ~ScratchRelease() { std::free(memory); }
    } const scratchRelease{scratch};
    PageWalkResult walked{};
    Walk walk = {bus, settings, walked, scratch, 0, 0, 0, 0};
    if (marksShown(walk)) {
        messagesOf(bus).outText("Updating BIOS  ('.' = Unchanged  'O' = Good Write  'X' = Bad write)\n");
    }
    const std::uint32_t padded = padToWholePage(length, buffer);
    const std::uint32_t offset = bySector ? walkSectors(walk, *part, buffer, padded)
                                          : walkPages(walk, buffer, padded, part != nullptr ? part->pageSize : unit,
                                                      scratch + unit, scratch + 2 * unit);
    walked.complete = offset >= padded;
    messagesOf(bus).errText("\n");
    walked.stoppedAt = offset;
    if (settings.sink != nullptr && settings.sink->walkDone != nullptr) {
        settings.sink->walkDone(settings.sink->context, walked);
    }
    if (result != nullptr) {
        *result = walked;
    }
    return static_cast<std::int32_t>(offset);
}
