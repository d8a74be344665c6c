// A sink that pauses (the Linux host's gives up the processor) is paused
// only while a page's write cycle is seen to run: never inside the commands
// and bytes of a load, never for most of the part's longest cycle, and the
// walk writes the same pages in no more time (a part quicker than the pause:
// at most the pause a page). The pause here moves the
// virtual clock on, as a sleep would let the part's cycle go on.
#include <algorithm>
#include <string>

#include "eprom/flash_parts.h"
#include "eprom_fixture.h"
#include "support/capture.h"

namespace {

using sim::TraceKind;

struct Pause {
    std::size_t traceAt;  // trace events before the pause
    std::uint32_t microseconds;
};

struct PausingSink {
    sim::Machine* machine = nullptr;
    std::vector<Pause> pauses;

    ProgrammingSink sink() {
        return {this, nullptr, nullptr, nullptr, [](void* context, std::uint32_t microseconds) {
                    auto* self = static_cast<PausingSink*>(context);
                    self->pauses.push_back({self->machine->trace().events.size(), microseconds});
                    self->machine->advanceTime(microseconds);
                }};
    }
};

// One load in the trace: the first command store to the last byte stored.
struct Load {
    std::size_t first;
    std::size_t last;
};

std::vector<Load> loadsIn(const std::vector<sim::TraceEvent>& events) {
    std::vector<Load> loads;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == TraceKind::Write8 && events[i].physical == ROM_WINDOW + 0x5555 && events[i].value == 0xAA) {
            std::size_t last = i;
            while (last + 1 < events.size() && events[last + 1].kind == TraceKind::Write8) ++last;
            loads.push_back({i, last});
            i = last;
        }
    }
    return loads;
}

struct PauseCase {
    const char* name;
    const char* part;           // the part the walk writes as; null: the plain page write
    std::uint32_t cycleUs;      // the virtual part's write cycle
    std::uint32_t pagesToWrite; // pages of the image that differ
};

class WriteCyclePause : public EpromTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(WriteCyclePause, PausesOnlyInWriteCyclesAndWritesTheSamePagesInNoMoreTime) {
    const PauseCase& c = GetParam();
    const FlashPart* part = c.part != nullptr ? findFlashPartByName(c.part) : nullptr;
    sim::FlashSettings flash;
    if (part != nullptr) {
        ASSERT_TRUE(sim::flashSettingsForPart(part->name, flash));
    }
    flash.timings.writeCycleUs = c.cycleUs;
    const std::uint32_t unit = part != nullptr && part->method == FLASH_SECTOR_ERASE ? part->sectorSize : ROM_PAGE_SIZE;
    std::vector<std::uint8_t> image(4 * unit, 0xFF);
    for (std::uint32_t page = 0; page < c.pagesToWrite; ++page) {
        const std::vector<std::uint8_t> bytes = patternBytes(ROM_PAGE_SIZE, static_cast<std::uint8_t>(page + 5));
        std::copy(bytes.begin(), bytes.end(), image.begin() + 2 * page * ROM_PAGE_SIZE);
    }
    const ProgrammingSettings plainSettings = {0, 1, nullptr, part};

    // The walk without a pause, then on a fresh machine with one.
    start({}, {}, flash);
    std::vector<std::uint8_t> plainImage = image;
    PageWalkResult plain{};
    CapturedOutput plainOutput = captureOutput(
        [&] { programImage(bus(), static_cast<std::int32_t>(image.size()), plainImage.data(), plainSettings, &plain); });
    const std::uint64_t plainNs = machine->nowNs();
    const std::vector<std::uint8_t> plainEprom = epromBytes(0, 4 * unit);

    start({}, {}, flash);
    PausingSink pausing{machine.get(), {}};
    const ProgrammingSink sink = pausing.sink();
    const ProgrammingSettings settings = {0, 1, &sink, part};
    PageWalkResult paused{};
    CapturedOutput pausedOutput = captureOutput(
        [&] { programImage(bus(), static_cast<std::int32_t>(image.size()), image.data(), settings, &paused); });

    EXPECT_EQ(pausedOutput.err, plainOutput.err);
    EXPECT_EQ(epromBytes(0, 4 * unit), plainEprom);
    EXPECT_EQ(paused.pagesWritten, c.pagesToWrite);
    EXPECT_EQ(paused.pagesRetried, 0u);
    EXPECT_EQ(paused.badPageCount, 0u);
    // The pauses stand in for polls: the walk ends within a few polls of the
    // plain one a page, within one pause a page on a part quicker than it.
    const std::uint64_t longestPauseNs =
        pausing.pauses.empty() ? 0 : 1000ull * std::max_element(pausing.pauses.begin(), pausing.pauses.end(),
                                                               [](const Pause& a, const Pause& b) {
                                                                   return a.microseconds < b.microseconds;
                                                               })->microseconds;
    const std::uint64_t slackNs = 1000ull * c.cycleUs >= longestPauseNs ? 5000 : longestPauseNs;
    EXPECT_LE(machine->nowNs(), plainNs + c.pagesToWrite * slackNs);

    if (part != nullptr && part->method == FLASH_SECTOR_ERASE) {
        EXPECT_TRUE(pausing.pauses.empty()) << "a byte program is waited for without a pause";
        return;
    }
    const std::vector<sim::TraceEvent>& events = machine->trace().events;
    const std::vector<Load> loads = loadsIn(events);
    ASSERT_EQ(loads.size(), c.pagesToWrite);
    const std::uint32_t longestCycleUs = part != nullptr ? part->writeCycleUs : 10000;
    for (std::size_t n = 0; n < loads.size(); ++n) {
        EXPECT_EQ(loads[n].last - loads[n].first + 1, 3 + ROM_PAGE_SIZE) << "the load's stores back to back";
        const std::size_t end = n + 1 < loads.size() ? loads[n + 1].first : events.size();
        std::uint64_t pausedUs = 0;
        for (const Pause& pause : pausing.pauses) {
            EXPECT_FALSE(pause.traceAt > loads[n].first && pause.traceAt <= loads[n].last) << "a pause inside a load";
            if (pause.traceAt <= loads[n].last || pause.traceAt > end) continue;
            pausedUs += pause.microseconds;
            // Right after a poll of the page's last byte that shows the cycle running.
            const sim::TraceEvent& poll = events[pause.traceAt - 1];
            const std::uint32_t lastByte = events[loads[n].last].physical;
            EXPECT_EQ(poll.kind, TraceKind::Read8);
            EXPECT_EQ(poll.physical, lastByte);
            EXPECT_NE((poll.value ^ events[loads[n].last].value) & DATA_POLLING_BIT, 0u);
        }
        EXPECT_GT(pausedUs, 0u) << "page " << n << " was never paused in";
        EXPECT_LE(pausedUs, longestCycleUs / 2) << "paused for most of the longest cycle";
    }
}

INSTANTIATE_TEST_SUITE_P(
    PartsAndCycles, WriteCyclePause,
    ::testing::Values(PauseCase{"PlainPageWrite", nullptr, 10000, 2}, PauseCase{"AT29C512", "AT29C512", 10000, 2},
                      PauseCase{"AFastPart", "W29EE512", 1500, 2}, PauseCase{"OnePage", "AT29C512", 10000, 1},
                      PauseCase{"SectorErase", "SST39SF010A", 25000, 1}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

}  // namespace
