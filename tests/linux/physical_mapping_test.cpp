// Physical mapping through a plain file standing in for /dev/mem, and the
// device-memory accessors through such a mapping.
#include <gtest/gtest.h>

#include <unistd.h>

#include "fake_machine.h"
#include "platform/linux/linux_host.h"
#include "support/capture.h"

namespace {

TEST(PhysicalMapping, MapsAnUnalignedRangeAtItsOwnOffsetOfTheMemoryDevice) {
    FakeMachine machine;
    // The sum is 0x101234. With 4 KB pages it lies 0x234 into the page at 0x101000, and the
    // returned address must keep that offset.
    const std::uint32_t base = 0x100000 + 0x1234;
    std::uintptr_t linear = 0;
    ASSERT_EQ(hostMapPhysical(base, 0x20, &linear), 1);
    ASSERT_NE(linear, 0u);
    EXPECT_EQ(linear % static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), 0x234u);

    hostWrite8(linear, 0x55);
    hostWrite8(linear + 1, 0xAA);
    hostWrite32(linear + 4, 0x04030201u);
    // Reading through the machine rather than the mapping proves that the stores reached the file
    // at base. The dword lands low byte first, and the two bytes not written stay 0.
    EXPECT_EQ(machine.memory(base, 8), (std::vector<std::uint8_t>{0x55, 0xAA, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(hostRead8(linear + 1), 0xAAu);
    EXPECT_EQ(hostRead32(linear + 4), 0x04030201u);
    EXPECT_EQ(hostRead32(linear), 0x0000AA55u);
}

TEST(PhysicalMapping, TwoMappingsOfOneRangeSeeEachOthersStores) {
    FakeMachine machine;
    std::uintptr_t first = 0, second = 0;
    ASSERT_EQ(hostMapPhysical(0x180000, 0x10000, &first), 1);
    // 0x18FFFC is 0x180000 + 0xFFFC, the last dword of the first range, so both mappings cover the
    // same four bytes.
    ASSERT_EQ(hostMapPhysical(0x18FFFC, 4, &second), 1);
    hostWrite32(first + 0xFFFC, 0xCAFEF00Du);
    EXPECT_EQ(hostRead32(second), 0xCAFEF00Du);
}

TEST(PhysicalMapping, RefusesSizeZeroAndAMissingDeviceWithoutStoring) {
    FakeMachine machine;
    std::uintptr_t linear = 0x1234;
    EXPECT_EQ(hostMapPhysical(0x100000, 0, &linear), 0);
    EXPECT_EQ(linear, 0x1234u);

    const std::string missing = machine.root + "/no-such-mem";
    machine.host.settings.memoryDevicePath = missing;
    machine.host.forgetSafetyVerdicts();
    CapturedOutput output = captureOutput([&] { EXPECT_EQ(hostMapPhysical(0x100000, 4, &linear), 0); });
    EXPECT_EQ(linear, 0x1234u);
    EXPECT_EQ(output.err, "") << "only the refusals a user can act on are reported";
}

TEST(HostRealMode, RealModeInterruptsAreRefusedAndLeaveTheRegisters) {
    // Carry starts at 1, so the check below shows that it is left alone, not that the call sets
    // it.
    RegisterBlock registers{1, 2, 3, 4, 5, 6, 1};
    EXPECT_EQ(hostRealModeInterrupt(0x10, &registers), 0);
    EXPECT_EQ(registers.eax, 1u);
    EXPECT_EQ(registers.edi, 6u);
    EXPECT_EQ(registers.carry, 1u);
}

}  // namespace
