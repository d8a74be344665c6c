// A card on the virtual PC with its ROM decoder switched on and the 64 KB
// window mapped into a hand-made device record, so that the EPROM layer can
// be driven without the card layer; helpers read the machine's trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "card/card_eprom_bus.h"
#include "card/device_record.h"
#include "eprom/page_programming.h"
#include "platform/host.h"
#include "sim/virtual_pc.h"

constexpr sim::PciSlot CARD_SLOT{1, 0, 0};
constexpr std::uint32_t ROM_WINDOW = 0xF4080000u;  // where the card's ROM base address register points
constexpr std::uint32_t WINDOW_SIZE = 0x10000;
constexpr std::uint32_t MEMORY1_BASE = 0xE1000000u;
constexpr std::uint32_t MEMORY1_SIZE = 0x800000;

// One access of the program to device memory or to the clock, as the trace saw it.
struct BusAccess {
    sim::TraceKind kind;
    std::uint32_t physical;
    std::uint8_t value;
    bool operator==(const BusAccess&) const = default;
};

inline BusAccess store(std::uint32_t windowOffset, std::uint8_t value) {
    return {sim::TraceKind::Write8, ROM_WINDOW + windowOffset, value};
}

// `count` bytes that differ from their neighbours and from erased cells.
inline std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>((seed + i * 7 + i / 251) % 0xFF);
    }
    return bytes;
}

class EpromTest : public ::testing::Test {
  protected:
    void SetUp() override {
        start({}, {});
    }

    // A fresh machine whose EPROM holds `contents` (padded with 0xFF).
    void start(const std::vector<std::uint8_t>& contents, const sim::FlashFaults& faults,
               const sim::FlashSettings& flash = {}) {
        installation.reset();
        sim::MachineDescription description;
        sim::DeviceDescription card = sim::cardDescription(CARD_SLOT);
        card.eprom = contents;
        card.flashFaults = faults;
        card.flash = flash;
        description.devices.push_back(card);
        machine = std::make_unique<sim::Machine>(description);
        installation = std::make_unique<sim::MachineInstallation>(*machine);
        record = DeviceRecord{};
        machine->setConfigDword(CARD_SLOT, 0x30, ROM_WINDOW | 1);
        std::uintptr_t linear = 0;
        ASSERT_EQ(hostMapPhysical(ROM_WINDOW, WINDOW_SIZE, &linear), 1);
        record.epromRegion = MemoryRegion{ROM_WINDOW, WINDOW_SIZE, linear, WINDOW_SIZE};
        machine->trace().clear();
    }

    void mapMemory1() {
        std::uintptr_t linear = 0;
        ASSERT_EQ(hostMapPhysical(MEMORY1_BASE, MEMORY1_SIZE, &linear), 1);
        record.memory1 = MemoryRegion{MEMORY1_BASE, MEMORY1_SIZE, linear, MEMORY1_SIZE};
        machine->trace().clear();
    }

    // Device accesses and clock reads, in order.
    std::vector<BusAccess> accesses() const {
        std::vector<BusAccess> result;
        for (const sim::TraceEvent& event : machine->trace().events) {
            if (event.kind == sim::TraceKind::Read8 || event.kind == sim::TraceKind::Write8 ||
                event.kind == sim::TraceKind::ClockRead) {
                const bool clock = event.kind == sim::TraceKind::ClockRead;
                result.push_back({event.kind, clock ? 0u : event.physical,
                                  clock ? std::uint8_t{0} : static_cast<std::uint8_t>(event.value)});
            }
        }
        return result;
    }

    std::size_t countOf(sim::TraceKind kind) const { return machine->trace().ofKind(kind).size(); }

    std::vector<std::uint8_t> epromBytes(std::uint32_t offset, std::uint32_t count) const {
        const std::vector<std::uint8_t> cells = machine->eprom(CARD_SLOT);
        return {cells.begin() + offset, cells.begin() + offset + count};
    }

    sim::FlashCounters counters() const { return machine->flashCounters(CARD_SLOT); }

    // programImage on the record, at the test's verbosity.
    std::int32_t programPages(std::int32_t length, std::uint8_t* buffer, int updateAll,
                              PageWalkResult* result = nullptr, const ProgrammingSink* sink = nullptr) {
        const ProgrammingSettings settings = {updateAll, verbosity >= 1 ? 1 : 0, sink, nullptr};
        return programImage(bus(), length, buffer, settings, result);
    }

    // The card's bus over the record as it stands.
    EpromBus bus() { return cardEpromBus(&record); }

    std::int32_t verbosity = 1;

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::MachineInstallation> installation;
    DeviceRecord record{};
};
