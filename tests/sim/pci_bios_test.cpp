// The PCI BIOS over the virtual bus: enumeration order, configuration
// accesses and their statuses, and injected failures.
#include <gtest/gtest.h>

#include "seam_fixture.h"

namespace {

// BARs are left at their defaults. The default class code is the one the class search below finds
// at 00:03.0.
sim::DeviceDescription plainDevice(sim::PciSlot slot, std::uint16_t vendor, std::uint16_t device,
                                   std::uint32_t classCode = 0x020000) {
    sim::DeviceDescription d;
    d.slot = slot;
    d.vendorId = vendor;
    d.deviceId = device;
    d.classCode = classCode;
    return d;
}

// Three cards of one chip given out of order, a companion and a network card.
sim::MachineDescription crowdedMachine() {
    // The devices are pushed out of bus order, so a search that merely followed the vector would
    // fail the order tests. Later tests reach the network card as devices[1], so its position
    // matters.
    sim::MachineDescription m;
    m.bios.lastBus = 2;
    m.devices.push_back(sim::cardDescription({2, 0, 0}));
    m.devices.push_back(plainDevice({0, 3, 0}, 0x8086, 0x100E));
    m.devices.push_back(sim::cardDescription({1, 5, 0}));
    m.devices.push_back(sim::cardDescription({1, 0, 1}));
    m.devices.push_back(plainDevice({1, 0, 0}, 0x7A7A, 0x0041, 0x068000));
    return m;
}

// BX packs a slot as bus in the high byte, then device times 8 plus function: 01:05.0 is 0x0100 +
// 5 * 8 + 0 = 0x0128.
std::uint16_t bxOf(const RegisterBlock& out) {
    return static_cast<std::uint16_t>(out.ebx & 0xFFFF);
}

}  // namespace

class PciBiosTest : public SeamTest {
  protected:
    // Replaces the one-card machine of the base fixture. A test that needs a changed description
    // calls start again, which swaps the whole machine.
    void SetUp() override { start(crowdedMachine()); }
};

TEST_F(PciBiosTest, InstallationCheckReportsSignatureAndLastBus) {
    const RegisterBlock out = biosCall(0x01);
    EXPECT_EQ(statusOf(out), 0);
    EXPECT_EQ(out.carry, 0u);
    // EDX holds the characters "PCI " with P in the lowest byte. CL is the last bus number, and BX
    // gives version 2.10 in BCD.
    EXPECT_EQ(out.edx, 0x20494350u);
    EXPECT_EQ(out.ecx & 0xFF, 2u);
    EXPECT_EQ(out.eax & 0xFF, 1u);
    EXPECT_EQ(bxOf(out), 0x0210);
}

TEST_F(PciBiosTest, FindDeviceGoesInBusDeviceFunctionOrderThenReportsNotFound) {
    const std::vector<std::uint16_t> expected = {0x0101, 0x0128, 0x0200};  // 01:00.1, 01:05.0, 02:00.0
    for (std::uint16_t index = 0; index < expected.size(); ++index) {
        // The search takes the device ID in CX, the vendor ID in DX and the index among the
        // matches in SI.
        const RegisterBlock out = biosCall(0x02, 0, 0x0042, 0x7A7A, index);
        EXPECT_EQ(statusOf(out), 0) << index;
        EXPECT_EQ(bxOf(out), expected[index]) << index;
    }
    // Index 3 is one past the three cards. BX goes in as 0xBEEF to show that a failed search
    // leaves it alone.
    const RegisterBlock past = biosCall(0x02, 0xBEEF, 0x0042, 0x7A7A, 3);
    EXPECT_EQ(statusOf(past), 0x86);
    EXPECT_EQ(past.carry, 1u);
    EXPECT_EQ(bxOf(past), 0xBEEF);
}

TEST_F(PciBiosTest, FindDeviceStatuses) {
    EXPECT_EQ(statusOf(biosCall(0x02, 0, 0x0041, 0x7A7A, 0)), 0);
    EXPECT_EQ(bxOf(biosCall(0x02, 0, 0x0041, 0x7A7A, 0)), 0x0100);
    EXPECT_EQ(statusOf(biosCall(0x02, 0, 0x9999, 0x7A7A, 0)), 0x86);
    // Vendor 0xFFFF gets a status of its own, not 0x86: all-ones is what an empty slot reads as,
    // so it can name no device.
    EXPECT_EQ(statusOf(biosCall(0x02, 0, 0x0042, 0xFFFF, 0)), 0x83);
}

TEST_F(PciBiosTest, DevicesBeyondTheLastBusAreNotFound) {
    sim::MachineDescription m = crowdedMachine();
    // The cards on bus 1 keep indexes 0 and 1. Index 2 was 02:00.0, which now lies past the last
    // bus.
    m.bios.lastBus = 1;
    start(m);
    EXPECT_EQ(statusOf(biosCall(0x02, 0, 0x0042, 0x7A7A, 2)), 0x86);
}

TEST_F(PciBiosTest, FindClassCodeWalksTheSameOrder) {
    // The class code goes in ECX and the index in ESI. The companion at 01:00.0 has class 0x068000
    // and is passed over, so index 0 is 01:00.1.
    EXPECT_EQ(bxOf(biosCall(0x03, 0, 0x030000, 0, 0)), 0x0101);
    EXPECT_EQ(bxOf(biosCall(0x03, 0, 0x030000, 0, 2)), 0x0200);
    EXPECT_EQ(statusOf(biosCall(0x03, 0, 0x030000, 0, 3)), 0x86);
    // 00:03.0 packs to 3 * 8 = 0x18.
    EXPECT_EQ(bxOf(biosCall(0x03, 0, 0x020000, 0, 0)), 0x0018);
}

TEST_F(PciBiosTest, ConfigurationReadsAndTheirStatuses) {
    struct Row {
        std::uint8_t function;
        std::uint16_t address;
        std::uint32_t reg;
        std::uint8_t status;
        std::uint32_t ecx;  // what ECX holds afterwards, from 0xDDDDDDDD
    };
    // ECX starts as 0xDDDDDDDD, so each row shows which part a read stored: a byte changes CL, a
    // word CX, a dword all of ECX, and a refused read nothing. An empty slot is no error; it reads
    // as all-ones with status 0.
    const Row rows[] = {
        {0x09, 0x0200, 0x00, 0x00, 0xDDDD7A7A},  // vendor ID
        {0x09, 0x0200, 0x02, 0x00, 0xDDDD0042},  // device ID
        {0x0A, 0x0200, 0x00, 0x00, 0x00427A7A},
        {0x08, 0x0200, 0x0B, 0x00, 0xDDDDDD03},  // base class
        {0x0A, 0x0200, 0x10, 0x00, 0xF4000000},  // BAR0
        {0x0A, 0x0200, 0x14, 0x00, 0xE0000008},  // BAR1 with its type bits
        {0x09, 0x0200, 0x01, 0x87, 0xDDDDDDDD},  // misaligned word
        {0x0A, 0x0200, 0x02, 0x87, 0xDDDDDDDD},  // misaligned dword
        {0x0A, 0x0200, 0x100, 0x87, 0xDDDDDDDD},  // beyond the space
        {0x09, 0x0300, 0x00, 0x00, 0xDDDDFFFF},  // empty slot: all-ones
        {0x0A, 0x0010, 0x00, 0x00, 0xFFFFFFFF},
        {0x08, 0x0010, 0x3C, 0x00, 0xDDDDDDFF},
    };
    for (const Row& row : rows) {
        // The register number travels in EDI, the last argument, and the slot in BX.
        const RegisterBlock out = biosCall(row.function, row.address, 0xDDDDDDDD, 0, 0, row.reg);
        EXPECT_EQ(statusOf(out), row.status) << std::hex << int(row.function) << " " << row.reg;
        EXPECT_EQ(out.carry, row.status == 0 ? 0u : 1u);
        EXPECT_EQ(out.ecx, row.ecx) << std::hex << int(row.function) << " " << row.reg;
    }
}

TEST_F(PciBiosTest, ConfigurationWritesChangeOnlyWritableBits) {
    // All-ones written to a BAR leave zeros in the bits below its size. Inverting the address part
    // and adding one gives the size: 0xFFFE0000 becomes 0x20000.
    EXPECT_EQ(statusOf(biosCall(0x0D, 0x0200, 0xFFFFFFFF, 0, 0, 0x10)), 0);
    EXPECT_EQ(machine->configDword({2, 0, 0}, 0x10), 0xFFFE0000u);  // BAR0 sizes as 128 KB
    biosCall(0x0D, 0x0200, 0xFFFFFFFF, 0, 0, 0x14);
    EXPECT_EQ(machine->configDword({2, 0, 0}, 0x14), 0xFF800008u);  // 8 MB, prefetchable type kept
    biosCall(0x0D, 0x0200, 0xFFFFFFFF, 0, 0, 0x1C);
    // Sizes as 0x100, that is 256 bytes.
    EXPECT_EQ(machine->configDword({2, 0, 0}, 0x1C), 0xFFFFFF00u);
    biosCall(0x0D, 0x0200, 0xFFFFFFFF, 0, 0, 0x20);
    // Sizes as 0x40000, that is 256 KB.
    EXPECT_EQ(machine->configDword({2, 0, 0}, 0x20), 0xFFFC0000u);
    biosCall(0x0D, 0x0200, 0xFFFFFFFF, 0, 0, 0x30);
    // The expansion ROM sizes as 64 KB. Bit 0, its decode enable, is writable too and so reads
    // back as one.
    EXPECT_EQ(machine->configDword({2, 0, 0}, 0x30), 0xFFFF0001u);
    biosCall(0x0C, 0x0200, 0x1234, 0, 0, 0x00);  // IDs are read-only
    EXPECT_EQ(machine->configWord({2, 0, 0}, 0x00), 0x7A7A);
    EXPECT_EQ(statusOf(biosCall(0x0C, 0x0200, 0x0007, 0, 0, 0x04)), 0);
    EXPECT_EQ(machine->configWord({2, 0, 0}, 0x04), 0x0007);
    EXPECT_EQ(statusOf(biosCall(0x0B, 0x0200, 0x0B, 0, 0, 0x3C)), 0);
    EXPECT_EQ(machine->configByte({2, 0, 0}, 0x3C), 0x0B);
    // Register 0x05 is odd, so a word write is refused just as a misaligned read is.
    EXPECT_EQ(statusOf(biosCall(0x0C, 0x0200, 0, 0, 0, 0x05)), 0x87);
    EXPECT_EQ(statusOf(biosCall(0x0D, 0x0300, 0, 0, 0, 0x10)), 0);  // an empty slot takes the write silently
}

TEST_F(PciBiosTest, FunctionZeroOfADeviceWithMoreFunctionsIsMultiFunction) {
    // Bit 7 of the header type marks a multi-function device. Bus 1 device 0 has functions 0 and
    // 1, so function 0 shows the bit; the other two devices have function 0 alone.
    EXPECT_EQ(machine->configByte({1, 0, 0}, 0x0E), 0x80);
    EXPECT_EQ(machine->configByte({1, 5, 0}, 0x0E), 0x00);
    EXPECT_EQ(machine->configByte({2, 0, 0}, 0x0E), 0x00);
}

TEST_F(PciBiosTest, APlainFunctionShowsItsBarsButTheyAreReadOnly) {
    sim::MachineDescription m = crowdedMachine();
    // The machine was already built in SetUp, so a BAR changed in the description takes effect
    // only through a new start.
    m.devices[1].bars[0] = 0xFEB00000u;
    start(m);
    EXPECT_EQ(machine->configDword({0, 3, 0}, 0x10), 0xFEB00000u);
    // The same all-ones write that sizes a card's BAR leaves this one as described, so a plain
    // function cannot be sized.
    biosCall(0x0D, 0x0018, 0xFFFFFFFF, 0, 0, 0x10);
    EXPECT_EQ(machine->configDword({0, 3, 0}, 0x10), 0xFEB00000u);
}

TEST_F(PciBiosTest, UnknownFunctionsAreNotSupported) {
    EXPECT_EQ(statusOf(biosCall(0x0E)), 0x81);
    EXPECT_EQ(statusOf(biosCall(0x06, 0x0100, 0, 0x12345678)), 0);
    // biosCall always puts 0xB1 in AH, so the block is filled by hand to send 0xB0 instead.
    RegisterBlock in{0xB000u, 0, 0, 0, 0, 0, 0}, out{};
    hostPciBiosCall(&in, &out);
    EXPECT_EQ(statusOf(out), 0x81);
}

TEST_F(PciBiosTest, AnAbsentBiosOrOneWithoutSignature) {
    sim::MachineDescription m = crowdedMachine();
    m.bios.present = false;
    start(m);
    RegisterBlock out = biosCall(0x01);
    EXPECT_EQ(out.carry, 1u);
    EXPECT_NE(statusOf(out), 0);
    EXPECT_NE(statusOf(biosCall(0x0A, 0x0200, 0, 0, 0, 0)), 0);
    m.bios.present = true;
    // The call still succeeds with a foreign signature, so a caller has to compare EDX and not
    // rely on the status.
    m.bios.signature = 0x20202020;
    start(m);
    out = biosCall(0x01);
    EXPECT_EQ(statusOf(out), 0);
    EXPECT_EQ(out.edx, 0x20202020u);
}

TEST(PciBiosWithoutMachine, EveryCallFails) {
    // A plain TEST is used because the fixture would install a machine. The assertion guards the
    // precondition that none is left installed.
    ASSERT_EQ(sim::installedMachine(), nullptr);
    const RegisterBlock out = biosCall(0x01);
    EXPECT_EQ(out.carry, 1u);
    EXPECT_EQ(statusOf(out), 0x81);
    // The 7 is a marker: a failed mapping must leave the output variable untouched.
    std::uintptr_t linear = 7;
    EXPECT_EQ(hostMapPhysical(0xF4000000u, 0x1000, &linear), 0);
    EXPECT_EQ(linear, 7u);
}

TEST_F(PciBiosTest, AFaultHitsOnlyTheNthMatchingCall) {
    sim::MachineDescription m = crowdedMachine();
    sim::BiosFault fault;
    fault.function = 0x0A;
    fault.status = 0x87;
    // Only calls that agree in function, slot and register are counted, and the second of them
    // fails.
    fault.nth = 2;
    fault.slot = sim::PciSlot{2, 0, 0};
    fault.registerNumber = 0x14;
    m.biosFaults.push_back(fault);
    start(m);
    // One status per round. The two other reads in each round must not count: if they did, the
    // fault would strike in the first round.
    const std::uint8_t expected[] = {0, 0x87, 0};
    for (std::uint8_t status : expected) {
        EXPECT_EQ(statusOf(biosCall(0x0A, 0x0001, 0, 0, 0, 0x14)), 0);  // another slot: never matches
        EXPECT_EQ(statusOf(biosCall(0x0A, 0x0200, 0, 0, 0, 0x10)), 0);  // another register
        const RegisterBlock out = biosCall(0x0A, 0x0200, 0x5A5A5A5A, 0, 0, 0x14);
        EXPECT_EQ(statusOf(out), status);
        if (status != 0) {
            EXPECT_EQ(out.carry, 1u);
            EXPECT_EQ(out.ecx, 0x5A5A5A5Au);  // the read stored nothing
        }
    }
}

TEST_F(PciBiosTest, AFaultOnEveryCallAndWithoutCarry) {
    sim::MachineDescription m = crowdedMachine();
    sim::BiosFault fault;
    fault.function = 0x08;
    fault.status = 0x33;
    // The error shows in AH alone, so code that tests only the carry flag would take the call for
    // a success.
    fault.carry = false;
    // Zero makes the fault strike on every matching call. With no slot or register set, the
    // function number alone decides.
    fault.nth = 0;
    m.biosFaults.push_back(fault);
    start(m);
    for (int i = 0; i < 3; ++i) {
        const RegisterBlock out = biosCall(0x08, 0x0200, 0, 0, 0, 0);
        EXPECT_EQ(statusOf(out), 0x33);
        EXPECT_EQ(out.carry, 0u);
    }
}

TEST_F(PciBiosTest, RealModeInterruptReachesTheBiosAndRefusesTheRest) {
    // AX is 0xB10A, a dword read of register 0 at 02:00.0. The one block serves as input and
    // output.
    RegisterBlock regs{0xB10Au, 0x0200, 0, 0, 0, 0x00, 0};
    EXPECT_EQ(hostRealModeInterrupt(0x1A, &regs), 1);
    EXPECT_EQ(regs.ecx, 0x00427A7Au);
    RegisterBlock other{0x0003u, 0, 0, 0, 0, 0, 0};
    // Another interrupt returns 0 and keeps EAX as it was passed in.
    EXPECT_EQ(hostRealModeInterrupt(0x10, &other), 0);
    EXPECT_EQ(other.eax, 0x0003u);
}
