// A served function over the machine port: what QEMU's proxy reads and
// writes reaches the card's own models, and the flash runs on the time
// source the server gives the machine (here a clock the test moves).
#include <gtest/gtest.h>

#include <memory>

#include "cardserver/machine_port.h"
#include "cardserver/served_function.h"
#include "sim/virtual_pc.h"

namespace {

std::uint64_t sourceNs = 0;
std::uint64_t testSource() {
    return sourceNs;
}

constexpr std::uint32_t ROM = 0xF4080000;

class ServedFunctionTest : public ::testing::Test {
  protected:
    ServedFunctionTest() {
        sim::MachineDescription description;
        description.devices.push_back(sim::cardDescription({1, 0, 0}));
        description.costs = sim::ClockCosts{0, 0, 0, 0, 0, 0};
        machine = std::make_unique<sim::Machine>(description);
        sourceNs = 0;
        machine->setTimeSource(testSource);
        port = std::make_unique<cardserver::MachinePort>(*machine);
        function = std::make_unique<cardserver::ServedFunction>(*port, sim::PciSlot{1, 0, 0});
    }

    std::uint32_t configRead(std::uint32_t offset, int length) { return function->configRead({offset, 0, length}); }
    void configWrite(std::uint32_t offset, std::uint32_t value, int length) {
        function->configWrite({offset, value, length});
    }
    std::uint64_t read(std::uint64_t address, std::uint32_t size) { return function->barRead({address, 0, size, true}); }
    void write(std::uint64_t address, std::uint64_t value, std::uint32_t size) {
        function->barWrite({address, value, size, true});
    }

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<cardserver::MachinePort> port;
    std::unique_ptr<cardserver::ServedFunction> function;
};

TEST_F(ServedFunctionTest, ConfigurationWritesChangeOnlyWritableBitsAtEveryWidth) {
    configWrite(0x00, 0x12345678, 4);  // the IDs are read-only
    EXPECT_EQ(configRead(0x00, 4), 0x00427A7Au);
    configWrite(0x10, 0xFFFFFFFF, 4);  // BAR0 sizing: 128 KB
    EXPECT_EQ(configRead(0x10, 4), 0xFFFE0000u);
    configWrite(0x12, 0xF500, 2);
    EXPECT_EQ(configRead(0x10, 4), 0xF5000000u);
    EXPECT_EQ(configRead(0x13, 1), 0xF5u);
    EXPECT_EQ(configRead(0x13, 2), 0x08F5u) << "a misaligned word, a byte at a time, into BAR1";
}

TEST_F(ServedFunctionTest, AllOnesAt0x28GiveTheRomMaskUntilTheNextWriteThere) {
    EXPECT_EQ(configRead(0x28, 4), 0u);
    configWrite(0x28, 0xFFFFFFFF, 4);
    EXPECT_EQ(configRead(0x28, 4), 0xFFFF0000u);
    EXPECT_EQ(configRead(0x30, 4), ROM) << "the ROM BAR itself is untouched";
    configWrite(0x28, 0, 4);
    EXPECT_EQ(configRead(0x28, 4), 0u);
}

TEST_F(ServedFunctionTest, AccessesOfEachWidthReachTheRangesTheBarsDecode) {
    write(0xF4000010, 0x1122334455667788ull, 8);  // BAR0: control registers
    EXPECT_EQ(read(0xF4000010, 4), 0x55667788u);
    EXPECT_EQ(read(0xF4000014, 2), 0x3344u);
    EXPECT_EQ(read(0xF4000010, 8), 0x1122334455667788ull);
    EXPECT_EQ(read(ROM, 2), 0xFFFFu) << "the ROM decodes only once enabled";
    configWrite(0x30, ROM | 1, 4);
    machine->setEprom({1, 0, 0}, {0x55, 0xAA, 0x40});
    EXPECT_EQ(read(ROM, 4), 0xFF40AA55u);
    EXPECT_EQ(read(0x1F4000000ull, 4), 0xFFFFFFFFu) << "above 4 GB nobody answers";
}

TEST_F(ServedFunctionTest, AWriteCycleEndsWhenTheTimeSourcePassesIt) {
    configWrite(0x30, ROM | 1, 4);
    write(ROM + 0x5555, 0xAA, 1);
    write(ROM + 0x2AAA, 0x55, 1);
    write(ROM + 0x5555, 0xA0, 1);
    for (std::uint32_t i = 0; i < 128; ++i) {
        write(ROM + 0x100 + i, i, 1);
    }
    // No access costs time: only the source does.
    EXPECT_EQ(read(ROM + 0x17F, 1) & 0x80, 0x80u) << "DATA#: bit 7 of 0x7F complemented";
    sourceNs += 9'999'000;
    EXPECT_EQ(read(ROM + 0x17F, 1) & 0x80, 0x80u);
    sourceNs += 1'000;
    EXPECT_EQ(read(ROM + 0x17F, 1), 0x7Fu);
    EXPECT_EQ(machine->flashCounters({1, 0, 0}).pagesProgrammed, 1u);
    EXPECT_EQ(machine->flashCounters({1, 0, 0}).partialPageLoads, 0u);
}

}  // namespace

// A guest address near the top of 64 bits must not wrap round into the
// machine's 4 GB: with the ROM decoded at the top of 4 GB, only the address
// itself reaches its last bytes.
TEST_F(ServedFunctionTest, AnAddressNearTheTopOf64BitsReachesNothing) {
    configWrite(0x30, 0xFFFF0001u, 4);
    std::vector<std::uint8_t> eprom(sim::EPROM_SIZE, 0xFF);
    eprom[0xFFFC] = 0x11, eprom[0xFFFD] = 0x22, eprom[0xFFFE] = 0x33, eprom[0xFFFF] = 0x44;
    machine->setEprom({1, 0, 0}, eprom);
    ASSERT_EQ(read(0xFFFFFFFCu, 4), 0x44332211u);
    for (const std::uint32_t size : {1u, 2u, 4u, 8u}) {
        EXPECT_EQ(read(0xFFFFFFFFFFFFFFFCull, size), size == 8 ? ~0ull : (1ull << (8 * size)) - 1) << size << " bytes";
    }
    EXPECT_EQ(read(0x100000000ull - 2, 4), 0xFFFFFFFFu) << "across the 4 GB line";
    write(0xFFFFFFFFFFFFFFFCull, 0, 4);
    EXPECT_EQ(machine->flashCounters({1, 0, 0}).storesReached, 0u) << "no store wrapped into the EPROM";
}
