// programImage on the virtual card, against what the part itself allows.
//
// The virtual clock gives the time a real bus and part would have taken. The
// physical limit is what no page programmer can beat on that part and bus:
// the internal write cycles of the pages programmed, plus the bus time of the
// reads the walk cannot do without (128 compare reads per page; for each
// programmed page the completing poll, the check of its last byte and the
// 128-byte read-back). Counters: virtual_ms, limit_ms and their ratio.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "card_programming.h"
#include "eprom/page_programming.h"

namespace {

using bench::WINDOW_SIZE;
using bench::wholeImage;
using Programming = bench::CardProgramming;

Programming programOnce(const std::vector<std::uint8_t>& before, std::vector<std::uint8_t> image) {
    return bench::programOnCard(before, std::move(image), nullptr);
}

double physicalLimitUs(std::uint64_t pagesProgrammed) {
    const sim::FlashTimings timings;
    const sim::ClockCosts costs;
    const double readUs = costs.memoryReadNs / 1000.0;
    const double compareReads = WINDOW_SIZE;
    const double programmedPageReads = static_cast<double>(pagesProgrammed) * (1 + 1 + ROM_PAGE_SIZE);
    return static_cast<double>(pagesProgrammed) * timings.writeCycleUs +
           (compareReads + programmedPageReads) * readUs;
}

void reportProgramming(benchmark::State& state, const Programming& last) {
    const double limitUs = physicalLimitUs(last.pagesProgrammed);
    state.counters["pages"] = static_cast<double>(last.pagesProgrammed);
    bench::reportAgainstLimit(state, last.virtualUs, limitUs);
}

void BM_ProgramWholeImage(benchmark::State& state) {
    const std::vector<std::uint8_t> image = wholeImage();
    Programming last;
    for (auto _ : state) {
        last = programOnce({}, image);
    }
    if (!last.exact) {
        state.SkipWithError("the EPROM does not hold the image");
    }
    reportProgramming(state, last);
}

void BM_ProgramOnePageChange(benchmark::State& state) {
    const std::vector<std::uint8_t> before = wholeImage();
    std::vector<std::uint8_t> image = before;
    image[200 * ROM_PAGE_SIZE + 17] ^= 0x5A;
    Programming last;
    for (auto _ : state) {
        last = programOnce(before, image);
    }
    if (!last.exact || last.pagesProgrammed != 1) {
        state.SkipWithError("not exactly the one changed page was programmed");
    }
    reportProgramming(state, last);
}

}  // namespace

BENCHMARK(BM_ProgramWholeImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramOnePageChange)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
