// Physical mapping over the virtual PC's DPMI host: the refusals made before
// the host is asked, the ranges reached through a mapping, and the real-mode
// interrupt.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/physical_mapping.h"
#include "sim/virtual_pc.h"

namespace {

const sim::PciSlot CARD_SLOT{1, 0, 0};
constexpr std::uint32_t CARD_REGISTERS = 0xF4000000u;  // the card's BAR0 range

// As the description is read by build(), a test that needs a refusing host must call
// refuseMappings() first.
class PhysicalMappingTest : public ::testing::Test {
  protected:
    void build() {
        // The installation goes before the machine it was made for is replaced.
        installed.reset();
        machine = std::make_unique<sim::Machine>(description);
        installed = std::make_unique<sim::MachineInstallation>(*machine);
    }
    void SetUp() override { description.devices.push_back(sim::cardDescription(CARD_SLOT)); }
    // Counts the requests that reached the host. This tells a refusal made beforehand, which
    // leaves no request, from one made by the host.
    std::size_t mapRequests() const { return machine->trace().ofKind(sim::TraceKind::MapRequest).size(); }
    // A fault with its default settings is enough to make the host refuse the mappings these tests
    // ask for.
    void refuseMappings() { description.mappingFaults.push_back(sim::MappingFault{}); }

    sim::MachineDescription description;
    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::MachineInstallation> installed;
};

TEST_F(PhysicalMappingTest, RangesBelowOneMegabyteOrEmptyAreRefusedWithoutAskingTheHost) {
    build();
    struct Case {
        std::uint32_t physical;
        std::uint32_t size;
    };
    // The start address decides: 0xFFFFC with size 0x10000 reaches past one megabyte and is still
    // refused. The last two starts would be accepted, so their zero size is the reason.
    const Case cases[] = {{0, 4}, {0xA0000, 0x20000}, {0xFFFFF, 1}, {0xFFFFC, 0x10000}, {0x100000, 0}, {0xF4000000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.physical << "+" << c.size);
        // The two calls report failure differently: mapPhysical returns 0 and leaves this marker
        // alone, while mapRegion returns the address 0.
        std::uintptr_t linear = 0x1234;
        EXPECT_EQ(mapPhysical(c.physical, c.size, &linear), 0);
        EXPECT_EQ(linear, 0x1234u);
        EXPECT_EQ(mapRegion(c.physical, c.size, 1), 0u);
    }
    EXPECT_EQ(mapRequests(), 0u);
}

TEST_F(PhysicalMappingTest, OneMegabyteItselfReachesTheHost) {
    build();
    std::uintptr_t linear = 0;
    // 0x100000 is the lowest address accepted, one byte above the refused 0xFFFFF.
    EXPECT_EQ(mapPhysical(0x100000, 4, &linear), 1);
    EXPECT_NE(linear, 0u);
    const std::vector<sim::TraceEvent> requests = machine->trace().ofKind(sim::TraceKind::MapRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].physical, 0x100000u);
    EXPECT_EQ(requests[0].size, 4u);
}

TEST_F(PhysicalMappingTest, HostRefusalStoresNothing) {
    refuseMappings();
    build();
    std::uintptr_t linear = 0x1234;
    EXPECT_EQ(mapPhysical(CARD_REGISTERS, 0x20000, &linear), 0);
    EXPECT_EQ(linear, 0x1234u);
    EXPECT_EQ(mapRegion(CARD_REGISTERS, 0x20000, 1), 0u);
    // Both calls got as far as the host, so the refusal was the host's own.
    EXPECT_EQ(mapRequests(), 2u);
}

TEST_F(PhysicalMappingTest, MapRegionGivesAReadWriteMappingWhateverWritableSays) {
    build();
    for (int writable : {0, 1}) {
        SCOPED_TRACE(writable);
        const std::uintptr_t linear = mapRegion(CARD_REGISTERS, 0x20000, writable);
        ASSERT_NE(linear, 0u);
        // The value differs on each pass, so the second pass cannot succeed by reading what the
        // first one wrote.
        const std::uint32_t value = 0xA5000000u | static_cast<std::uint32_t>(writable);
        // 0x1FFFC is 0x20000 - 4, so this also proves that the mapping reaches its full size.
        hostWrite32(linear + 0x1FFFC, value);  // the last word of the range
        EXPECT_EQ(hostRead32(linear + 0x1FFFC), value);
    }
}

TEST_F(PhysicalMappingTest, ReleaseAsksTheHostNothing) {
    build();
    const std::uintptr_t linear = mapRegion(CARD_REGISTERS, 0x20000, 1);
    // Drops the map request just made, so that any event left afterwards comes from the releases.
    machine->trace().clear();
    releaseMapping(linear, 0x20000);
    releaseMapping(0, 0);
    releaseMapping(0, 0x10000);
    // Checked before the accesses below, because reads and writes through a mapping are traced as
    // well.
    EXPECT_TRUE(machine->trace().events.empty());
    hostWrite32(linear, 7);  // the mapping stays valid
    EXPECT_EQ(hostRead32(linear), 7u);
}

TEST_F(PhysicalMappingTest, PokeThenPeekGoesThroughFourByteMappings) {
    build();
    EXPECT_EQ(mappingServicePresent(), 1);
    EXPECT_EQ(pokePhysicalDword(CARD_REGISTERS + 0x1040, 0x89ABCDEF), 1);
    std::uint32_t value = 0;
    EXPECT_EQ(peekPhysicalDword(CARD_REGISTERS + 0x1040, &value), 1);
    EXPECT_EQ(value, 0x89ABCDEFu);
    const std::vector<sim::TraceEvent> requests = machine->trace().ofKind(sim::TraceKind::MapRequest);
    ASSERT_EQ(requests.size(), 2u);
    // Each operation makes a mapping of its own at exactly the address asked for, not rounded down
    // to a page.
    for (const sim::TraceEvent& request : requests) {
        EXPECT_EQ(request.physical, CARD_REGISTERS + 0x1040);
        EXPECT_EQ(request.size, 4u);
    }
    // The poke must not read first and the peek must not write, since reading or writing a device
    // register can have side effects.
    EXPECT_EQ(machine->trace().ofKind(sim::TraceKind::Write32).size(), 1u);
    EXPECT_EQ(machine->trace().ofKind(sim::TraceKind::Read32).size(), 1u);
}

TEST_F(PhysicalMappingTest, PeekAndPokeThatCannotMapTouchNothing) {
    build();
    std::uint32_t value = 0x5A5A5A5A;
    // Both addresses lie below one megabyte, so the calls stop before the host is asked and the
    // trace stays empty.
    EXPECT_EQ(peekPhysicalDword(0xFFFFC, &value), 0);
    EXPECT_EQ(value, 0x5A5A5A5Au);
    EXPECT_EQ(pokePhysicalDword(0x80000, 1), 0);
    EXPECT_TRUE(machine->trace().events.empty());
}

TEST_F(PhysicalMappingTest, PokeRefusedByTheHostWritesNothing) {
    refuseMappings();
    build();
    EXPECT_EQ(pokePhysicalDword(CARD_REGISTERS, 1), 0);
    std::uint32_t value = 0x5A5A5A5A;
    EXPECT_EQ(peekPhysicalDword(CARD_REGISTERS, &value), 0);
    EXPECT_EQ(value, 0x5A5A5A5Au);
    // A refused mapping must stop the access itself, since there is no valid address to use.
    EXPECT_TRUE(machine->trace().ofKind(sim::TraceKind::Write32).empty());
    EXPECT_TRUE(machine->trace().ofKind(sim::TraceKind::Read32).empty());
}

TEST_F(PhysicalMappingTest, RealModeInterruptCarriesFiveRegistersEachWay) {
    build();
    // EDX and carry are set on purpose, so that passing them on would show. EDX in `out` holds
    // another marker, to show that it is not copied back.
    const RegisterBlock in{0xB102, 0x11111111, 0x0042, 0xFFFFFFFF, 0x0007, 0x22222222, 1};
    RegisterBlock out{0, 0, 0, 0x33333333, 0, 0, 0};
    const std::uint32_t eax = simulateRealModeInterrupt(0x1A, &in, &out);
    const std::vector<sim::TraceEvent> calls = machine->trace().ofKind(sim::TraceKind::RealModeInterrupt);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 0x1Au);
    // A cleared structure: EDX and the flags are not handed on.
    EXPECT_EQ(calls[0].in.eax, 0xB102u);
    EXPECT_EQ(calls[0].in.ebx, 0x11111111u);
    EXPECT_EQ(calls[0].in.ecx, 0x0042u);
    EXPECT_EQ(calls[0].in.edx, 0u);
    EXPECT_EQ(calls[0].in.esi, 0x0007u);
    EXPECT_EQ(calls[0].in.edi, 0x22222222u);
    EXPECT_EQ(calls[0].in.carry, 0u);
    // The search for device 0x0042 of vendor 0 finds nothing.
    EXPECT_EQ(eax, calls[0].out.eax);
    // AH holds 0x86, the status for a device that was not found. With EDX cleared the vendor ID in
    // the input never reaches the BIOS.
    EXPECT_EQ((eax >> 8) & 0xFF, 0x86u);
    EXPECT_EQ(out.eax, eax);
    EXPECT_EQ(out.ebx, calls[0].out.ebx);
    EXPECT_EQ(out.edx, 0x33333333u);  // not copied back
    EXPECT_EQ(out.carry, 1u);
}

TEST_F(PhysicalMappingTest, RealModeInterruptRefusedByTheHostSetsCarry) {
    build();
    const RegisterBlock in{0x4F00, 1, 2, 3, 4, 5, 0};
    RegisterBlock out{};
    // When the host refuses the interrupt, the caller gets its own registers back. AH is then just
    // the input value, so carry, which went in clear, is the only sign of failure.
    EXPECT_EQ(simulateRealModeInterrupt(0x10, &in, &out), 0x4F00u);
    EXPECT_EQ(out.eax, 0x4F00u);
    EXPECT_EQ(out.ebx, 1u);
    EXPECT_EQ(out.edi, 5u);
    EXPECT_EQ(out.carry, 1u);
}

}  // namespace
