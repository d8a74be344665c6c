/*
 * Enables the ROM decoder of the default machine's card and checks, through the host calls, that
 * the mapped image begins with the 0x55 0xAA signature.
 */
#include <gtest/gtest.h>

#include "platform/host.h"
#include "sim/virtual_pc.h"

TEST(DefaultMachine, RomReadsBackThroughTheSeam) {
    sim::Machine machine(sim::defaultMachine());
    sim::MachineInstallation installed(machine);
    const sim::PciSlot card{1, 0, 0};
    machine.setConfigDword(card, 0x30, 0xF4080001u);
    std::uintptr_t linear = 0;
    ASSERT_EQ(hostMapPhysical(0xF4080000u, 0x10000, &linear), 1);
    EXPECT_EQ(hostRead8(linear), 0x55);
    EXPECT_EQ(hostRead8(linear + 1), 0xAA);
}
