// What the card decodes where: live BARs, the ROM decoder's enable bits, the
// apertures and register ranges, and the DPMI mapping in front of them.
#include <gtest/gtest.h>

#include <csignal>

#include "seam_fixture.h"

namespace {

std::uintptr_t mapOrFail(std::uint32_t physical, std::uint32_t size) {
    std::uintptr_t linear = 0;
    EXPECT_EQ(hostMapPhysical(physical, size, &linear), 1) << std::hex << physical;
    return linear;
}

void writeConfigDword(std::uint8_t reg, std::uint32_t value) {
    biosCall(0x0D, CARD_SLOT.address(), value, 0, 0, reg);
}

}  // namespace

using BusDecodeTest = SeamTest;

TEST_F(BusDecodeTest, TheRomDecodesOnlyWithItsEnableBitAndMemoryEnable) {
    machine->setEprom(CARD_SLOT, {0x55, 0xAA, 0x40});
    const std::uintptr_t window = mapOrFail(ROM_WINDOW, 0x10000);
    struct Row {
        std::uint16_t command;
        std::uint32_t rom;
        bool decodes;
    };
    const Row rows[] = {
        {0x0002, ROM_WINDOW | 1, true},
        {0x0002, ROM_WINDOW, false},
        {0x0000, ROM_WINDOW | 1, false},
        {0x0001, ROM_WINDOW | 1, false},  // I/O space alone is not enough
        {0x0003, ROM_WINDOW | 1, true},
    };
    for (const Row& row : rows) {
        biosCall(0x0C, CARD_SLOT.address(), row.command, 0, 0, 0x04);
        writeConfigDword(0x30, row.rom);
        EXPECT_EQ(hostRead8(window), row.decodes ? 0x55 : 0xFF) << row.command << " " << row.rom;
        EXPECT_EQ(hostRead8(window + 2), row.decodes ? 0x40 : 0xFF);
    }
}

TEST_F(BusDecodeTest, MovingABarMovesWhatTheCardDecodes) {
    const std::uintptr_t first = mapOrFail(0xE0000000u, 0x800000);
    const std::uintptr_t second = mapOrFail(0xE1000000u, 0x800000);
    hostWrite32(second + 0x100, 0xCAFEF00D);
    EXPECT_EQ(hostRead32(second + 0x100), 0xCAFEF00Du);
    EXPECT_EQ(hostRead32(first + 0x100), 0u);  // aperture 1 is memory of its own
    // The EPROM window: aperture 2 onto aperture 1's base, the ROM at aperture 2's old base.
    writeConfigDword(0x18, 0xE0000000u);
    writeConfigDword(0x30, 0xE1000001u);
    EXPECT_EQ(machine->configDword(CARD_SLOT, 0x18), 0xE0000008u);
    EXPECT_EQ(hostRead8(second), 0xFF);  // a blank EPROM
    machine->setEprom(CARD_SLOT, {0x55, 0xAA});
    EXPECT_EQ(hostRead8(second), 0x55);
    EXPECT_EQ(hostRead8(second + 1), 0xAA);
    // Putting it back: the ROM off, aperture 2 where it was, its contents still there.
    writeConfigDword(0x30, 0xE1000000u);
    writeConfigDword(0x18, 0xE1000000u);
    EXPECT_EQ(hostRead32(second + 0x100), 0xCAFEF00Du);
}

TEST_F(BusDecodeTest, ControlRegistersAreThirtyTwoBitRegisters) {
    const std::uintptr_t regs = mapOrFail(0xF4000000u, 0x20000);
    hostWrite32(regs + 0x1040, 0x12345678);
    EXPECT_EQ(hostRead32(regs + 0x1040), 0x12345678u);
    EXPECT_EQ(hostRead8(regs + 0x1041), 0x56);
    EXPECT_EQ(hostRead32(regs + 0x4000), 0u);
    const std::uintptr_t aux = mapOrFail(0xF4020000u, 0x100);
    const std::uintptr_t dummy = mapOrFail(0xF4040000u, 0x40000);
    hostWrite32(aux + 0xFC, 1);
    hostWrite32(dummy + 0x3FFFC, 2);
    EXPECT_EQ(hostRead32(aux + 0xFC), 1u);
    EXPECT_EQ(hostRead32(dummy + 0x3FFFC), 2u);
}

TEST_F(BusDecodeTest, MemoryNobodyDecodesReadsAllOnes) {
    const std::uintptr_t nowhere = mapOrFail(0xD0000000u, 0x1000);
    hostWrite32(nowhere, 0);
    EXPECT_EQ(hostRead32(nowhere), 0xFFFFFFFFu);
    EXPECT_EQ(hostRead8(nowhere + 3), 0xFF);
}

TEST_F(BusDecodeTest, TheCompanionMovedIntoTheDummyRangeAnswersThere) {
    sim::MachineDescription m = oneCardMachine();
    sim::DeviceDescription companion;
    companion.slot = {1, 0, 1};
    companion.vendorId = 0x7A7A;
    companion.deviceId = 0x0041;
    companion.command = 0x0002;
    companion.bars = {0xF4A20000u, 0, 0, 0, 0};
    m.devices.push_back(companion);
    start(m);
    EXPECT_EQ(machine->devices()[1].kind, sim::DeviceKind::Companion);
    const std::uintptr_t dummy = mapOrFail(0xF4040000u, 0x40000);  // the card's BAR4
    hostWrite32(dummy + 0x20008, 0x1111);
    // The bit-17 correction: the companion's BAR0 onto the base of the card's BAR4.
    biosCall(0x0D, 0x0101, 0xF4040000u, 0, 0, 0x10);
    EXPECT_EQ(machine->configDword({1, 0, 1}, 0x10), 0xF4040000u);
    hostWrite32(dummy + 8, 0xABCD);
    const std::uintptr_t regs = mapOrFail(0xF4040000u, 0x20000);
    EXPECT_EQ(hostRead32(regs + 8), 0xABCDu);
    const std::uintptr_t old = mapOrFail(0xF4A20000u, 0x20000);
    EXPECT_EQ(hostRead32(old + 8), 0xFFFFFFFFu);  // nothing decodes the old base
    EXPECT_EQ(hostRead32(dummy + 0x20008), 0x1111u);  // above the companion, the dummy range still answers
}

TEST_F(BusDecodeTest, MappingsGiveDistinctAddressesAndFollowFaults) {
    sim::MachineDescription m = oneCardMachine();
    m.mappingFaults.push_back({0xF4000000u, 0});  // that base, always
    m.mappingFaults.push_back({std::nullopt, 3});  // the third request of any other
    start(m);
    std::uintptr_t linear = 0;
    EXPECT_EQ(hostMapPhysical(0xF4000000u, 0x20000, &linear), 0);
    const std::uintptr_t a = mapOrFail(0xE0000000u, 0x1000);
    const std::uintptr_t b = mapOrFail(0xE0000000u, 0x1000);
    EXPECT_NE(a, b);
    EXPECT_EQ(hostMapPhysical(0xE1000000u, 0x1000, &linear), 0);
    EXPECT_NE(mapOrFail(0xE1000000u, 0x1000), 0u);
    EXPECT_EQ(hostMapPhysical(0xFFFFF000u, 0x2000, &linear), 0);  // past 4 GB
    EXPECT_EQ(hostMapPhysical(0xE0000000u, 0, &linear), 0);
    const auto maps = machine->trace().ofKind(sim::TraceKind::MapRequest);
    ASSERT_EQ(maps.size(), 7u);
    EXPECT_FALSE(maps[0].ok);
    EXPECT_TRUE(maps[1].ok);
    EXPECT_EQ(maps[1].linear, a);
}

TEST_F(BusDecodeTest, MappedAddressesCannotBeDereferencedDirectly) {
    const std::uintptr_t rom = openRomWindow();
    EXPECT_DEATH(
        {
            volatile std::uint8_t* pointer = reinterpret_cast<volatile std::uint8_t*>(rom);
            std::uint8_t value = *pointer;
            (void)value;
        },
        "");
}

TEST_F(BusDecodeTest, AnAccessOutsideEveryMappingEndsTheProgram) {
    const std::uintptr_t rom = openRomWindow();
    EXPECT_DEATH(hostRead8(rom + 0x10000), "outside every mapping");
    EXPECT_DEATH(hostRead32(rom + 0xFFFE), "outside every mapping");
}
