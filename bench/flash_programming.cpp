// Programming all 512 pages of a card's EPROM through the host seam, with
// the software-data-protection sequence and DATA# polling on each page, on
// the virtual PC: the CPU time one whole 64 KB flash costs to simulate. Once
// with a bare loop over the seam, once with the program's own card layer and
// page walk.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "card/chip_table.h"
#include "card/card_eprom_bus.h"
#include "card/device_opening.h"
#include "card/device_record.h"
#include "card/eprom_window.h"
#include "card/region_mapping.h"
#include "card/region_release.h"
#include "eprom/page_programming.h"
#include "silenced_output.h"
#include "platform/host.h"
#include "sim/virtual_pc.h"

namespace {

constexpr sim::PciSlot CARD{1, 0, 0};
constexpr std::uint32_t WINDOW = 0xE1000000u;

// Opens the EPROM window as the program does and returns its linear address.
std::uintptr_t openWindow() {
    RegisterBlock in{0xB10Du, CARD.address(), WINDOW | 1, 0, 0, 0x30, 0}, out{};
    hostPciBiosCall(&in, &out);
    std::uintptr_t linear = 0;
    hostMapPhysical(WINDOW, 0x10000, &linear);
    return linear;
}

// Returns the number of polling reads the 512 pages took.
std::uint64_t programAllPages(std::uintptr_t rom, const std::vector<std::uint8_t>& image) {
    std::uint64_t polls = 0;
    for (std::uint32_t page = 0; page < 0x10000; page += 128) {
        hostWrite8(rom + 0x5555, 0xAA);
        hostWrite8(rom + 0x2AAA, 0x55);
        hostWrite8(rom + 0x5555, 0xA0);
        for (std::uint32_t i = 0; i < 128; ++i) {
            hostWrite8(rom + page + i, image[page + i]);
        }
        const std::uint8_t last = image[page + 127];
        const std::uint64_t start = hostMicroseconds();
        while (((hostRead8(rom + page + 127) ^ last) & 0x80) != 0 && hostMicroseconds() - start < 100000) {
            ++polls;
        }
    }
    return polls;
}

void BM_ProgramWholeEprom(benchmark::State& state, bool traced) {
    sim::BiosImageSpec spec;
    spec.length = 0x10000;
    spec.versionMinor = 1;
    const std::vector<std::uint8_t> image = sim::makeBiosImage(spec);
    std::uint64_t polls = 0;
    std::uint64_t virtualUs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sim::Machine machine(sim::defaultMachine());
        machine.trace().enabled = traced;
        sim::MachineInstallation installed(machine);
        const std::uintptr_t rom = openWindow();
        state.ResumeTiming();
        polls = programAllPages(rom, image);
        state.PauseTiming();
        virtualUs = machine.nowUs();
        if (machine.eprom(CARD) != image || machine.flashCounters(CARD).pagesProgrammed != 512) {
            state.SkipWithError("the EPROM does not hold the image");
        }
        state.ResumeTiming();
    }
    state.counters["polls"] = static_cast<double>(polls);
    state.counters["virtual_s"] = static_cast<double>(virtualUs) / 1e6;
}

// A host bridge, `count` plain functions on buses 1 to 4 (eight to a
// device), each decoding 4 KB of memory, and the card behind them all at
// CROWDED_CARD: every function stands before the card in bus order, so a
// bus that walked its functions on each access would walk them all.
constexpr sim::PciSlot CROWDED_CARD{0x10, 0, 0};

sim::MachineDescription crowdedMachine(int count) {
    sim::MachineDescription machine;
    machine.bios.lastBus = CROWDED_CARD.bus;
    machine.devices.push_back(sim::hostBridgeDescription());
    for (int i = 0; i < count; ++i) {
        sim::DeviceDescription plain = sim::hostBridgeDescription();
        plain.slot = {static_cast<std::uint8_t>(1 + i / 256), static_cast<std::uint8_t>(i / 8 % 32),
                      static_cast<std::uint8_t>(i % 8)};
        plain.classCode = 0x028000;
        plain.command = 0x0002;
        plain.bars[0] = 0xC0000000u + static_cast<std::uint32_t>(i) * 0x1000u;
        plain.barMasks = std::array<std::uint32_t, 5>{0xFFFFF000u, 0, 0, 0, 0};
        machine.devices.push_back(plain);
    }
    sim::DeviceDescription card = sim::cardDescription(CROWDED_CARD);
    card.eprom = sim::makeBiosImage(sim::BiosImageSpec{});
    machine.devices.push_back(card);
    return machine;
}

// The program's road: list and open the card, open and map the EPROM
// window, program every page (update-all), close the card; on a machine
// with state.range(0) plain functions before the card. With 1,024 the flash
// should cost no more than twice what it costs with none.
void BM_ProgramImageOnTheCard(benchmark::State& state) {
    const sim::MachineDescription description = crowdedMachine(static_cast<int>(state.range(0)));
    sim::BiosImageSpec spec;
    spec.length = 0x10000;
    spec.versionMinor = 2;
    const std::vector<std::uint8_t> image = sim::makeBiosImage(spec);
    std::vector<std::uint8_t> buffer;
    std::int32_t covered = 0;
    std::uint64_t virtualUs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SilentSink silent;
        CardAccess cards{};
        cards.messages = &silent;
        sim::Machine machine(description);
        machine.trace().enabled = false;
        sim::MachineInstallation installed(machine);
        buffer = image;
        DeviceRecord record{};
        state.ResumeTiming();
        cards.devices = initPciAccess(messagesOf(cards));
        if (openDevice(&record, &cards, 0) == 0 || enableEpromWrite(&record) == 0 || mapEpromRegion(&record) == 0) {
            state.SkipWithError("the card did not open");
            break;
        }
        covered = programImage(cardEpromBus(&record), static_cast<std::int32_t>(buffer.size()), buffer.data(),
                               ProgrammingSettings{1, 0, nullptr, nullptr}, nullptr);
        closeDevice(&record);
        state.PauseTiming();
        virtualUs = machine.nowUs();
        if (covered != 0x10000 || machine.eprom(CROWDED_CARD) != image) {
            state.SkipWithError("the EPROM does not hold the image");
        }
        state.ResumeTiming();
    }
    std::fflush(stderr);
    state.counters["virtual_s"] = static_cast<double>(virtualUs) / 1e6;
}

}  // namespace

BENCHMARK_CAPTURE(BM_ProgramWholeEprom, untraced, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramWholeEprom, traced, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramImageOnTheCard)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
