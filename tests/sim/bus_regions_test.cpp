// The bus as a card server reaches it: configuration and memory accesses
// of each width by absolute address, the address map following every write
// that moves a range, and the card whose ROM decoder the program opened.
#include <gtest/gtest.h>

#include "sim/virtual_pc.h"

namespace {

constexpr sim::PciSlot FIRST{1, 0, 0};
constexpr sim::PciSlot SECOND{2, 0, 0};

sim::MachineDescription twoCards() {
    sim::MachineDescription m;
    m.bios.lastBus = 2;
    m.devices.push_back(sim::hostBridgeDescription());
    m.devices.push_back(sim::cardDescription(FIRST));
    sim::DeviceDescription second = sim::cardDescription(SECOND);
    second.bars = {0xF5000000u, 0xE2000008u, 0xE3000008u, 0xF5020000u, 0xF5040000u};
    second.romBar = 0xF5080000u;
    m.devices.push_back(second);
    return m;
}

}  // namespace

TEST(BusRegionsTest, EachWidthReachesConfigurationAndMemory) {
    sim::Machine machine(twoCards());
    EXPECT_EQ(machine.configRead(FIRST, 0x00, 4), machine.configDword(FIRST, 0x00));
    EXPECT_EQ(machine.configRead(FIRST, 0x02, 2), machine.configWord(FIRST, 0x02));
    EXPECT_EQ(machine.configRead({7, 0, 0}, 0x00, 2), 0xFFFFu);  // an empty slot
    machine.configWrite(FIRST, 0x00, 4, 0);                        // read-only: the IDs stay
    EXPECT_EQ(machine.configRead(FIRST, 0x00, 4), machine.configDword(FIRST, 0x00));
    EXPECT_NE(machine.configRead(FIRST, 0x00, 2), 0u);

    machine.memoryWrite(0xF4000100u, 4, 0x11223344u);
    machine.memoryWrite(0xF4000102u, 2, 0xBEEFu);
    machine.memoryWrite(0xF4000100u, 1, 0x55u);
    EXPECT_EQ(machine.memoryRead(0xF4000100u, 4), 0xBEEF3355u);
    EXPECT_EQ(machine.memoryRead(0xF4000102u, 2), 0xBEEFu);
    EXPECT_EQ(machine.memoryRead(0xF4000103u, 1), 0xBEu);
    for (unsigned width : {1u, 2u, 4u}) {
        EXPECT_EQ(machine.memoryRead(0xD0000000u, width), width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
    }
}

TEST(BusRegionsTest, TheByteWideRomAnswersAWordAsBytes) {
    sim::Machine machine(twoCards());
    machine.setEprom(FIRST, {0x55, 0xAA, 0x40, 0x12});
    EXPECT_EQ(machine.memoryRead(0xF4080000u, 4), 0xFFFFFFFFu);  // the decoder is off
    machine.configWrite(FIRST, 0x30, 4, 0xF4080001u);
    EXPECT_EQ(machine.memoryRead(0xF4080000u, 4), 0x1240AA55u);
    EXPECT_EQ(machine.memoryRead(0xF4080001u, 2), 0x40AAu);
    // A word over the end of the ROM: each byte is decoded on its own.
    machine.setEprom(FIRST, std::vector<std::uint8_t>(sim::EPROM_SIZE, 0x77));
    EXPECT_EQ(machine.memoryRead(0xF408FFFEu, 4), 0xFFFF7777u);  // nothing decodes what follows
}

TEST(BusRegionsTest, TheMapFollowsEveryMoveOfARange) {
    sim::Machine machine(twoCards());
    machine.memoryWrite(0xF4000000u, 4, 1);
    machine.memoryWrite(0xF5000000u, 4, 2);
    // The second card's BAR0 onto the first's: the first in bus order answers.
    machine.configWrite(SECOND, 0x10, 4, 0xF4000000u);
    EXPECT_EQ(machine.memoryRead(0xF4000000u, 4), 1u);
    EXPECT_EQ(machine.memoryRead(0xF5000000u, 4), 0xFFFFFFFFu);
    // Memory decoding off on the first: the second answers there.
    machine.configWrite(FIRST, 0x04, 2, 0x0001);
    EXPECT_EQ(machine.memoryRead(0xF4000000u, 4), 2u);
    machine.configWrite(FIRST, 0x04, 2, 0x0003);
    EXPECT_EQ(machine.memoryRead(0xF4000000u, 4), 1u);
    // Byte by byte, as a configuration write of width 1 would move it.
    machine.configWrite(FIRST, 0x13, 1, 0xF6);
    EXPECT_EQ(machine.memoryRead(0xF6000000u, 4), 1u);
    EXPECT_EQ(machine.memoryRead(0xF4000000u, 4), 2u);
}

TEST(BusRegionsTest, TheOpenedCardIsTheOneWhoseRomDecoderWasSwitchedOn) {
    sim::Machine machine(twoCards());
    EXPECT_FALSE(machine.openedCard().has_value());
    machine.configWrite(SECOND, 0x30, 4, 0xF5080001u);
    EXPECT_EQ(machine.openedCard(), SECOND);
    machine.configWrite(SECOND, 0x30, 4, 0xF5080000u);  // closed again: still the card the program opened
    EXPECT_EQ(machine.openedCard(), SECOND);
    machine.configWrite(FIRST, 0x30, 4, 0xF4080001u);
    EXPECT_EQ(machine.openedCard(), FIRST);
}
