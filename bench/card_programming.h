// One page walk of programImage on a fresh virtual card whose EPROM holds
// `before`, timed on the virtual clock: what the programming benchmarks
// measure against a part's own limit.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "card/card_eprom_bus.h"
#include "card/device_record.h"
#include "eprom/flash_parts.h"
#include "eprom/page_programming.h"
#include "silenced_output.h"
#include "sim/virtual_pc.h"

namespace bench {

constexpr sim::PciSlot CARD{1, 0, 0};
constexpr std::uint32_t ROM_WINDOW = 0xF4080000u;
constexpr std::uint32_t WINDOW_SIZE = 0x10000;

struct CardProgramming {
    std::uint64_t virtualUs = 0;
    std::uint64_t pagesProgrammed = 0;  // as the virtual part counted them
    PageWalkResult walk{};
    bool exact = false;  // the EPROM holds the buffer afterwards
};

// `part` null: the card's own part, written as the walk's default.
inline CardProgramming programOnCard(const std::vector<std::uint8_t>& before, std::vector<std::uint8_t> image,
                                     const FlashPart* part) {
    sim::MachineDescription description;
    sim::DeviceDescription card = sim::cardDescription(CARD);
    card.eprom = before;
    if (part != nullptr) sim::flashSettingsForPart(part->name, card.flash);
    description.devices.push_back(card);
    sim::Machine machine(description);
    machine.trace().enabled = false;
    sim::MachineInstallation installed(machine);
    machine.setConfigDword(CARD, 0x30, ROM_WINDOW | 1);
    DeviceRecord record{};
    std::uintptr_t linear = 0;
    hostMapPhysical(ROM_WINDOW, WINDOW_SIZE, &linear);
    record.epromRegion = MemoryRegion{ROM_WINDOW, WINDOW_SIZE, linear, WINDOW_SIZE};

    CardProgramming result;
    const std::uint64_t start = machine.nowUs();
    SilentSink silent;
    EpromBus bus = cardEpromBus(&record);
    bus.messages = &silent;
    programImage(bus, static_cast<std::int32_t>(image.size()), image.data(), ProgrammingSettings{0, 1, nullptr, part},
                 &result.walk);
    result.virtualUs = machine.nowUs() - start;
    result.pagesProgrammed = machine.flashCounters(CARD).pagesProgrammed;
    result.exact = machine.eprom(CARD) == image;
    return result;
}

// The counters every programming benchmark shows: its virtual time against
// the part's own limit.
inline void reportAgainstLimit(benchmark::State& state, std::uint64_t virtualUs, double limitUs) {
    state.counters["virtual_ms"] = static_cast<double>(virtualUs) / 1000.0;
    state.counters["limit_ms"] = limitUs / 1000.0;
    state.counters["ratio"] = static_cast<double>(virtualUs) / limitUs;
}

// A valid BIOS image as large as the EPROM window.
inline std::vector<std::uint8_t> wholeImage() {
    sim::BiosImageSpec spec;
    spec.length = WINDOW_SIZE;
    return sim::makeBiosImage(spec);
}

}  // namespace bench
