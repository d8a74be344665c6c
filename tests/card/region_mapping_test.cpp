// Mapping the card's ranges on demand, giving them back, and closing the card.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "card/card_hardware.h"
#include "card/device_opening.h"
#include "card/eprom_window.h"
#include "card/region_mapping.h"
#include "card/region_release.h"
#include "card/register_operations.h"
#include "card_fixture.h"
#include "platform/pci_bios.h"
#include "support/capture.h"

namespace {

using RegionMappingTest = CardTest;

// One map operation, its region, the BAR that places it and its message.
struct MapOperationCase {
    // Passed to SCOPED_TRACE, so a failed check inside a loop says which table row it belongs to.
    const char* name;
    int (*map)(DeviceRecord*);
    // A pointer to member, applied as record.*c.region: the table holds no address, so the same
    // rows work on whatever the fixture's record holds at that moment.
    MemoryRegion DeviceRecord::*region;
    // Bytes the operation must request; the same number has to end up in the region's mappedSize.
    std::uint32_t size;
    // The whole of stderr, with the device number in it, so a row only fits a record opened as
    // device 0.
    const char* failure;
};

// The control registers have no row, because opening the device already maps them and a first
// request could not be seen here.
const MapOperationCase MAP_OPERATIONS[] = {
    {"memory 0", mapMemory0, &DeviceRecord::memory0, 0x800000,
     "Cannot map in Memory 0 for TARVO/Corvanta Device #0.\n"},
    {"memory 1", mapMemory1, &DeviceRecord::memory1, 0x800000,
     "Cannot map in Memory 1 for TARVO/Corvanta Device #0.\n"},
    {"auxiliary", mapAuxiliaryRegion, &DeviceRecord::auxiliaryRegion, 0x100,
     "Cannot map Auxilliary Region for TARVO/Corvanta Device #0.\n"},
    {"dummy", mapDummyRegion, &DeviceRecord::dummyRegion, 0x40000,
     "Cannot map Dummy Region for TARVO/Corvanta Device #0.\n"},
    {"EPROM", mapEpromRegion, &DeviceRecord::epromRegion, 0x10000,
     "Cannot map2 Eprom Region for TARVO/Corvanta Device #0.\n"},
    {"companion", mapCompanionRegisters, &DeviceRecord::companionControlRegisters, 0x20000,
     "Cannot map Control Registers for Orbel Device #0.\n"},
};

// Calls each operation twice: the first must issue exactly one request and record its result, the
// second must report success from the record alone.
TEST_F(RegionMappingTest, EachRangeIsMappedOnceAtItsBase) {
    addCard(CARD).romBar = 0xF4080000u;
    addCompanion(COMPANION);
    buildAndOpen();
    for (const MapOperationCase& c : MAP_OPERATIONS) {
        SCOPED_TRACE(c.name);
        MemoryRegion& region = record.*c.region;
        // Drops what the opening or the previous row traced, so that the count below belongs to
        // this one call.
        machine->trace().clear();
        EXPECT_EQ(c.map(&record), 1);
        const std::vector<sim::TraceEvent> maps = machine->trace().ofKind(sim::TraceKind::MapRequest);
        // Has to be an ASSERT: maps[0] is read below and would not exist if no request had been
        // made.
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0].physical, region.physicalBase);
        EXPECT_EQ(maps[0].size, c.size);
        EXPECT_EQ(region.linearAddress, maps[0].linear);
        EXPECT_EQ(region.mappedSize, c.size);
        // Mapped already: no second request.
        machine->trace().clear();
        EXPECT_EQ(c.map(&record), 1);
        EXPECT_EQ(mapRequests(), 0u);
        EXPECT_EQ(region.linearAddress, maps[0].linear);
    }
    // Mapping the companion also sets this separate pointer, which register accesses can use
    // without going through the region.
    EXPECT_EQ(record.companionRegs, record.companionControlRegisters.linearAddress);
    EXPECT_TRUE(configAccesses().empty());
}

// Each operation must refuse a low physical base with 0 and its own message, leaving the region as
// unmapped as it was.
TEST_F(RegionMappingTest, ARangeBelowOneMegabyteIsNotMappedAndSaysSo) {
    for (const MapOperationCase& c : MAP_OPERATIONS) {
        SCOPED_TRACE(c.name);
        startOver();
        addCard(CARD);
        addCompanion(COMPANION);
        buildAndOpen();
        MemoryRegion& region = record.*c.region;
        // Overwritten only after opening, so that the opening works with the card's real bases.
        // 0xC0000 is 786432, below the limit of 0x100000 (1048576).
        region.physicalBase = 0x000C0000u;
        machine->trace().clear();
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(c.map(&record), 0); });
        EXPECT_EQ(output.err, c.failure);
        EXPECT_EQ(region.linearAddress, 0u);
        EXPECT_EQ(region.mappedSize, 0u);
        // The base is judged before anything is asked of the machine, so not even a failed map
        // request is traced.
        EXPECT_TRUE(machine->trace().events.empty());
    }
}

TEST_F(RegionMappingTest, TheFailureMessageNamesTheDeviceNumber) {
    addCard(CARD);
    addCard({1, 1, 0});
    // This base lies far above one megabyte, so the failure comes from the map request itself and
    // not from the check on low addresses.
    description.mappingFaults.push_back(sim::MappingFault{0xE1000008u, 0});  // card 1's memory 1
    buildAndList();
    // Device numbers count from 0, so 1 picks the second card; the message must then say #1, which
    // shows that the number is not fixed text.
    ASSERT_EQ(openDevice(&record, &cards, 1), 1);
    const CapturedOutput output = captureOutput([&] { EXPECT_EQ(mapMemory1(&record), 0); });
    EXPECT_EQ(output.err, "Cannot map in Memory 1 for TARVO/Corvanta Device #1.\n");
    EXPECT_EQ(record.memory1.linearAddress, 0u);
}

// A missing companion counts as success: both operations return 1, so a caller needs no check of
// its own before calling them.
TEST_F(RegionMappingTest, WithoutACompanionItsOperationsTouchNothing) {
    addCard(CARD);
    buildAndOpen();
    // Filled in by hand with a base that could be mapped. If the region were empty, the test could
    // not tell a skip for want of a companion from a skip for want of an address.
    record.companionControlRegisters = MemoryRegion{0xF6000000u, 0x20000, 0, 0};
    record.companionRegs = 0;
    machine->trace().clear();
    EXPECT_EQ(mapCompanionRegisters(&record), 1);
    EXPECT_EQ(enableCompanionMemory(&record), 1);
    EXPECT_TRUE(machine->trace().events.empty());
    EXPECT_EQ(record.companionControlRegisters.linearAddress, 0u);
    EXPECT_EQ(record.companionRegs, 0u);
}

TEST_F(RegionMappingTest, CompanionMemoryIsSwitchedOnInItsCommandRegister) {
    addCard(CARD);
    // Bit 1 of the PCI command register enables memory space. It is clear here while bits 2 and 8
    // are set, so the write must carry 0x0104 | 0x0002 = 0x0106; writing a bare 0x0002 would
    // switch the other two off.
    addCompanion(COMPANION).command = 0x0104;
    buildAndOpen();
    machine->trace().clear();
    EXPECT_EQ(enableCompanionMemory(&record), 1);
    const std::vector<ConfigAccess> accesses = configAccesses();
    ASSERT_EQ(accesses.size(), 2u);
    EXPECT_EQ(accesses[0].function, READ_CONFIG_WORD);
    EXPECT_EQ(accesses[1].function, WRITE_CONFIG_WORD);
    EXPECT_EQ(accesses[1].slot, COMPANION);
    EXPECT_EQ(accesses[1].registerNumber, PCI_COMMAND_REGISTER);
    EXPECT_EQ(accesses[1].value, 0x0106u);
}

TEST_F(RegionMappingTest, CompanionCommandRegisterFailures) {
    for (std::uint8_t failing : {READ_CONFIG_WORD, WRITE_CONFIG_WORD}) {
        SCOPED_TRACE(static_cast<int>(failing));
        startOver();
        addCard(CARD);
        addCompanion(COMPANION);
        // Bound to one function and one register of the companion, so the pass with the failing
        // read and the pass with the failing write each stop at a different step.
        failCall(failing, COMPANION, PCI_COMMAND_REGISTER, 0x87);
        buildAndOpen();
        machine->trace().clear();
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(enableCompanionMemory(&record), 0); });
        EXPECT_EQ(output.err, "Cannot set Orbel PCI Command Register\n");
        // After a failed read nothing is written.
        EXPECT_EQ(configAccesses().size(), failing == READ_CONFIG_WORD ? 1u : 2u);
    }
}

// Needs no card or machine, since releasing works on the struct alone. Both linearAddress and
// mappedSize must be nonzero; a half-filled region such as 0x7000 with size 0 keeps its 0x7000.
TEST(RegionRelease, OnlyARegionWithAddressAndSizeIsReleased) {
    struct Case {
        const char* name;
        MemoryRegion region;
        MemoryRegion expected;
    };
    const Case cases[] = {
        {"mapped", {0xF4000000u, 0x20000, 0x7000, 0x20000}, {0xF4000000u, 0x20000, 0, 0}},
        {"size 0", {0xF4000000u, 0x20000, 0x7000, 0}, {0xF4000000u, 0x20000, 0x7000, 0}},
        {"address 0", {0xF4000000u, 0x20000, 0, 0x20000}, {0xF4000000u, 0x20000, 0, 0x20000}},
        {"unmapped", {0xF4000000u, 0x20000, 0, 0}, {0xF4000000u, 0x20000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the release changes the region in place and the table is const.
        MemoryRegion region = c.region;
        releaseRegion(&region);
        // The physical base and the size outlive the release; only the two mapping fields are
        // cleared.
        EXPECT_EQ(region.physicalBase, c.expected.physicalBase);
        EXPECT_EQ(region.size, c.expected.size);
        EXPECT_EQ(region.linearAddress, c.expected.linearAddress);
        EXPECT_EQ(region.mappedSize, c.expected.mappedSize);
    }
}

TEST_F(RegionMappingTest, ReleasingMemoryZeroAndOneTouchesOnlyThatRange) {
    addCard(CARD);
    buildAndOpen();
    ASSERT_EQ(mapMemory0(&record), 1);
    ASSERT_EQ(mapMemory1(&record), 1);
    machine->trace().clear();
    releaseMemory0(&record);
    EXPECT_EQ(record.memory0.linearAddress, 0u);
    // Checked between the two releases, while memory 1 should still be mapped; after the second
    // release this would prove nothing.
    EXPECT_NE(record.memory1.linearAddress, 0u);
    releaseMemory1(&record);
    EXPECT_EQ(record.memory1.linearAddress, 0u);
    EXPECT_EQ(record.memory1.mappedSize, 0u);
    EXPECT_NE(record.controlRegisters.linearAddress, 0u);
    // Releasing only updates the record: the machine sees no call or access.
    EXPECT_TRUE(machine->trace().events.empty());
}

// What the record looks like at the moment the restore writes the ROM BAR.
struct RecordAtRestore {
    // Tells a restore that never happened from one that found cleared regions, since the members
    // below start out as zeros too.
    bool seen = false;
    MemoryRegion control{};
    MemoryRegion dummy{};
    MemoryRegion eprom{};
};

TEST_F(RegionMappingTest, ClosingRestoresTheWindowBetweenTheDummyAndTheEpromRelease) {
    sim::DeviceDescription& card = addCard(CARD);
    // Chosen before the machine is built, so that the value written back at closing can be
    // recognised as the card's own.
    card.romBar = 0xC0000000u;
    addCompanion(COMPANION);
    buildAndOpen();
    ASSERT_EQ(enableEpromWrite(&record), 1);
    ASSERT_EQ(mapEpromRegion(&record), 1);
    ASSERT_EQ(mapCompanionRegisters(&record), 1);
    ASSERT_EQ(mapDummyRegion(&record), 1);
    // A copy taken with everything mapped, to compare with what closing keeps.
    const DeviceRecord open = record;
    machine->trace().clear();

    RecordAtRestore atRestore;
    // Runs in the middle of closeDevice, at the event itself. The order of the releases can only
    // be seen there, as the finished record shows all of them done.
    machine->trace().onEvent = [&](const sim::TraceEvent& event) {
        // The low byte of EDI carries the register number, so the mask ignores the bits above it.
        if (event.kind == sim::TraceKind::BiosCall && event.function() == WRITE_CONFIG_DWORD &&
            (event.in.edi & 0xFF) == PCI_ROM_ADDRESS) {
            atRestore = {true, record.controlRegisters, record.dummyRegion, record.epromRegion};
        }
    };
    closeDevice(&record);
    // The lambda refers to locals of this test, so it must be detached before they go out of
    // scope.
    machine->trace().onEvent = nullptr;

    ASSERT_TRUE(atRestore.seen);
    EXPECT_EQ(atRestore.control.linearAddress, 0u);  // released before
    EXPECT_EQ(atRestore.dummy.linearAddress, 0u);
    EXPECT_EQ(atRestore.dummy.mappedSize, 0u);
    EXPECT_EQ(atRestore.eprom.linearAddress, open.epromRegion.linearAddress);  // still mapped
    EXPECT_EQ(atRestore.eprom.mappedSize, 0x10000u);

    // The restore's two writes are all that closing asks of the machine.
    EXPECT_EQ(machine->trace().events.size(), 2u);
    expectCardWrites({{PCI_ROM_ADDRESS, 0xC0000000u}, {PCI_BASE_ADDRESS_2, 0xE1000000u}});

    for (const MemoryRegion* region : {&record.controlRegisters, &record.memory0, &record.memory1,
                                       &record.auxiliaryRegion, &record.dummyRegion, &record.epromRegion}) {
        EXPECT_EQ(region->linearAddress, 0u);
        EXPECT_EQ(region->mappedSize, 0u);
    }
    // The companion's registers stay mapped, and the register pointers stay.
    EXPECT_EQ(record.companionControlRegisters.linearAddress, open.companionControlRegisters.linearAddress);
    EXPECT_EQ(record.companionControlRegisters.mappedSize, 0x20000u);
    EXPECT_EQ(record.controlRegs, open.controlRegs);
    EXPECT_EQ(record.upperControlRegs, open.upperControlRegs);
    EXPECT_EQ(record.companionRegs, open.companionRegs);
}

// Closing must not write the BARs back unless the window was really opened; the EPROM mapping is
// released either way.
TEST_F(RegionMappingTest, ClosingAWindowThatNeverMovedWritesNothing) {
    addCard(CARD);
    failCall(READ_CONFIG_DWORD, CARD, PCI_BASE_ADDRESS_2, 0x87, 2);
    buildAndOpen();
    ASSERT_EQ(enableEpromWrite(&record), 0);  // the window cannot open without BAR2
    // Mapping the EPROM does not depend on the window, so closing still has a region to release
    // here.
    ASSERT_EQ(mapEpromRegion(&record), 1);
    machine->trace().clear();
    closeDevice(&record);
    EXPECT_TRUE(machine->trace().events.empty());
    EXPECT_EQ(record.epromRegion.linearAddress, 0u);
    EXPECT_EQ(machine->configDword(CARD, PCI_ROM_ADDRESS), 0xF4080000u);
}

}  // namespace
