// programImage on a virtual card with a sector-erase part (SST39SF010A: 4 KB
// sectors, byte program 20 us, sector erase 25 ms at most, which the model
// takes), against what the part itself allows.
//
// The limit is what no programmer can beat on that part and bus: the
// erases and byte programs the change needs, plus the bus time of the
// accesses the walk cannot do without: the compare read of every byte; per
// erase the five command stores before the one that starts it and the poll
// that sees it end; per byte program likewise its three stores and its
// completing poll; per touched sector its read-back. Counters: erases, programs, virtual_ms, limit_ms, ratio.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "card_programming.h"
#include "eprom/flash_parts.h"
#include "eprom/page_programming.h"

namespace {

using bench::WINDOW_SIZE;
using bench::wholeImage;
const FlashPart& PART = *findFlashPartByName("SST39SF010A");

using Programming = bench::CardProgramming;

Programming programOnce(const std::vector<std::uint8_t>& before, std::vector<std::uint8_t> image) {
    return bench::programOnCard(before, std::move(image), &PART);
}

// The sectors the walk touched: those whose pages it wrote.
double sectorsTouched(const PageWalkResult& walk) {
    const std::uint32_t pagesPerSector = PART.sectorSize / ROM_PAGE_SIZE;
    double touched = 0;
    for (std::uint32_t first = 0; first < walk.pageCount; first += pagesPerSector) {
        for (std::uint32_t page = first; page < first + pagesPerSector && page < walk.pageCount; ++page) {
            if (walk.pages[page] != PAGE_UNCHANGED) {
                ++touched;
                break;
            }
        }
    }
    return touched;
}

double physicalLimitUs(const PageWalkResult& walk) {
    const sim::ClockCosts costs;
    const double readUs = costs.memoryReadNs / 1000.0;
    const double storeUs = costs.postedWriteNs / 1000.0;
    const double erases = walk.sectorsErased;
    const double programs = walk.bytesProgrammed;
    const double work = erases * PART.sectorEraseUs + programs * PART.byteProgramUs;
    const double accesses = (WINDOW_SIZE + sectorsTouched(walk) * PART.sectorSize) * readUs +
                            erases * (5 * storeUs + readUs) + programs * (3 * storeUs + readUs);
    return work + accesses;
}

void report(benchmark::State& state, const Programming& last) {
    const double limitUs = physicalLimitUs(last.walk);
    state.counters["erases"] = last.walk.sectorsErased;
    state.counters["programs"] = last.walk.bytesProgrammed;
    bench::reportAgainstLimit(state, last.virtualUs, limitUs);
}

void run(benchmark::State& state, const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& image,
         std::uint32_t erases) {
    Programming last;
    for (auto _ : state) {
        last = programOnce(before, image);
    }
    if (!last.exact) {
        state.SkipWithError("the EPROM does not hold the image");
    } else if (last.walk.sectorsErased != erases) {
        state.SkipWithError("not the sector erases the change needs");
    }
    report(state, last);
}

// Over an EPROM of zeros every sector must be erased before it takes the image.
void BM_SectorEraseWholeImage(benchmark::State& state) {
    run(state, std::vector<std::uint8_t>(WINDOW_SIZE, 0x00), wholeImage(), WINDOW_SIZE / PART.sectorSize);
}

// One byte of one page that sets bits: its sector is erased and programmed.
void BM_SectorEraseOnePageChange(benchmark::State& state) {
    const std::vector<std::uint8_t> before = wholeImage();
    std::vector<std::uint8_t> image = before;
    std::uint32_t offset = 200 * ROM_PAGE_SIZE;
    while (before[offset] == 0xFF) ++offset;  // a byte whose complement sets bits
    image[offset] = static_cast<std::uint8_t>(~before[offset]);
    run(state, before, image, 1);
}

// Bits cleared only: the bytes that differ are programmed, nothing erased.
void BM_SectorEraseBitsOnlyChange(benchmark::State& state) {
    const std::vector<std::uint8_t> before = wholeImage();
    std::vector<std::uint8_t> image = before;
    for (std::uint32_t offset : {0x3000u + 5, 0x9000u + 77}) {
        image[offset] = static_cast<std::uint8_t>(before[offset] & (before[offset] - 1));
    }
    run(state, before, image, 0);
}

}  // namespace

BENCHMARK(BM_SectorEraseWholeImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectorEraseOnePageChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectorEraseBitsOnlyChange)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
