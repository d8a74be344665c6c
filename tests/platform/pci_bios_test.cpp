// The PCI BIOS service operations over the virtual PC's PCI BIOS: the
// registers each call loads, when results are stored, and the statuses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pci_bios.h"
#include "sim/virtual_pc.h"

namespace {

// Two identical cards on bus 1, so searches by ID or class have a second match. Index 0 must find
// the card at device 2 and index 1 the one at device 5.
const sim::PciSlot CARD_SLOT{1, 2, 0};
const sim::PciSlot SECOND_CARD_SLOT{1, 5, 0};

// SetUp only prepares the description. A test changes it as needed and then calls build(), which
// makes the machine and installs it for the operations under test.
class PciBiosTest : public ::testing::Test {
  protected:
    // May be called repeatedly in one test, each time giving a new machine with an empty history.
    // The old installation is removed first, so none is left when the machine it was made for is
    // destroyed.
    void build() {
        installed.reset();  // the previous machine goes before the next one comes
        machine = std::make_unique<sim::Machine>(description);
        installed = std::make_unique<sim::MachineInstallation>(*machine);
    }
    void SetUp() override {
        description.devices.push_back(sim::cardDescription(CARD_SLOT));
        // A non-zero revision shares register 0x08 with the class code, so a class code that was
        // not shifted down would be noticed.
        description.devices.back().revision = 0x12;
        description.devices.push_back(sim::cardDescription(SECOND_CARD_SLOT));
    }
    // Makes the BIOS answer one function with a chosen AH and carry flag. The two are set
    // separately so that contradictory answers can be tried, and it must run before build().
    void failCall(std::uint8_t function, std::uint8_t status, bool carry) {
        sim::BiosFault fault;
        fault.function = function;
        fault.status = status;
        fault.carry = carry;
        description.biosFaults.push_back(fault);
    }
    // The trace keeps the registers of each BIOS call, so a test can check what was loaded and not
    // just what came back.
    std::vector<sim::TraceEvent> biosCalls() const { return machine->trace().ofKind(sim::TraceKind::BiosCall); }

    sim::MachineDescription description;
    std::unique_ptr<sim::Machine> machine;
    // Declared after `machine` and therefore destroyed before it, the same order that build()
    // keeps.
    std::unique_ptr<sim::MachineInstallation> installed;
};

// What one operation must load into the registers before raising the service.
struct RegisterContractCase {
    std::string name;
    std::function<void()> call;
    RegisterBlock expected;  // carry unused
};

TEST_F(PciBiosTest, EachOperationLoadsTheRegistersOfItsFunction) {
    build();
    const pciAddress card = CARD_SLOT.address();
    std::uint8_t byte = 0;
    std::uint16_t word = 0;
    std::uint32_t dword = 0;
    pciAddress found = 0;
    // The expected blocks list EAX, EBX, ECX, EDX, ESI, EDI and carry. AH is 0xB1 and AL the
    // function, so finding a device is 0xB102 with the device ID in CX, the vendor ID in DX and
    // the index in SI. A special cycle on bus 1 puts the bus in BH, giving 0x0100. Reading the
    // class code has no function of its own and appears as a dword read of register 0x08.
    const std::vector<RegisterContractCase> cases = {
        {"installation check", [&] { pciBiosPresent(&byte, &byte, &byte, &byte); }, {0xB101, 0, 0, 0, 0, 0, 0}},
        {"find device", [&] { pciFindDevice(0x0042, 0x7A7A, 3, &found); }, {0xB102, 0, 0x0042, 0x7A7A, 3, 0, 0}},
        {"find class code", [&] { pciFindClassCode(0x030000, 2, &found); }, {0xB103, 0, 0x030000, 0, 2, 0, 0}},
        {"special cycle", [&] { pciGenerateSpecialCycle(1, 0xCAFE0001); }, {0xB106, 0x0100, 0, 0xCAFE0001, 0, 0, 0}},
        {"read byte", [&] { pciReadConfigByte(card, 0x08, &byte); }, {0xB108, card, 0, 0, 0, 0x08, 0}},
        {"read word", [&] { pciReadConfigWord(card, 0x02, &word); }, {0xB109, card, 0, 0, 0, 0x02, 0}},
        {"read dword", [&] { pciReadConfigDword(card, 0x30, &dword); }, {0xB10A, card, 0, 0, 0, 0x30, 0}},
        {"write byte", [&] { pciWriteConfigByte(card, 0x3C, 0x0B); }, {0xB10B, card, 0x0B, 0, 0, 0x3C, 0}},
        {"write word", [&] { pciWriteConfigWord(card, 0x04, 0x0007); }, {0xB10C, card, 0x0007, 0, 0, 0x04, 0}},
        {"write dword", [&] { pciWriteConfigDword(card, 0x18, 0xE0000000); },
         {0xB10D, card, 0xE0000000, 0, 0, 0x18, 0}},
        {"read class code", [&] { pciReadClassCode(card, &dword); }, {0xB10A, card, 0, 0, 0, 0x08, 0}},
    };
    for (const RegisterContractCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Forget the calls of earlier cases, so that the count below belongs to this operation
        // alone.
        machine->trace().clear();
        c.call();
        const std::vector<sim::TraceEvent> calls = biosCalls();
        // An assertion that stops the test, because the next line would index an empty list if no
        // call had been made.
        ASSERT_EQ(calls.size(), 1u);  // one raise of the service per operation
        const RegisterBlock& in = calls[0].in;
        EXPECT_EQ(in.eax, c.expected.eax);
        EXPECT_EQ(in.ebx, c.expected.ebx);
        EXPECT_EQ(in.ecx, c.expected.ecx);
        EXPECT_EQ(in.edx, c.expected.edx);
        EXPECT_EQ(in.esi, c.expected.esi);
        EXPECT_EQ(in.edi, c.expected.edi);
    }
}

TEST_F(PciBiosTest, InstallationCheckStoresTheBiosDetails) {
    // The four values all differ, so two results stored in each other's place would be caught.
    description.bios.lastBus = 3;
    description.bios.hardwareMechanism = 0x11;
    description.bios.interfaceMajor = 0x02;
    description.bios.interfaceMinor = 0x10;
    build();
    std::uint8_t mechanism = 0, major = 0, minor = 0, lastBus = 0;
    EXPECT_EQ(pciBiosPresent(&mechanism, &major, &minor, &lastBus), PCI_SUCCESSFUL);
    EXPECT_EQ(mechanism, 0x11);
    EXPECT_EQ(major, 0x02);
    EXPECT_EQ(minor, 0x10);
    EXPECT_EQ(lastBus, 3);
}

TEST_F(PciBiosTest, InstallationCheckWithoutPciBiosStoresNothing) {
    struct Case {
        std::string name;
        bool present;
        std::uint32_t signature;
        PciStatus expected;
    };
    // A zero status in AH is not enough: EDX must also hold the signature. The first wrong value
    // differs from the right one only in its lowest byte, and the second has the right bytes in
    // reverse order.
    const std::vector<Case> cases = {
        {"no BIOS", false, PCI_BIOS_SIGNATURE, PCI_FUNC_NOT_SUPPORTED},
        {"AH 0 without the signature", true, 0x20494351, PCI_FUNC_NOT_SUPPORTED},
        {"AH 0 with the signature byte-swapped", true, 0x50434920, PCI_FUNC_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        description.bios.present = c.present;
        description.bios.signature = c.signature;
        // Each case needs a new machine, because the changed description takes effect through
        // build().
        build();
        // Four different markers, each of which must survive, since nothing may be stored when the
        // check fails.
        std::uint8_t mechanism = 0xA1, major = 0xA2, minor = 0xA3, lastBus = 0xA4;
        const PciStatus status = pciBiosPresent(&mechanism, &major, &minor, &lastBus);
        EXPECT_NE(status, PCI_SUCCESSFUL);
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(mechanism, 0xA1);
        EXPECT_EQ(major, 0xA2);
        EXPECT_EQ(minor, 0xA3);
        EXPECT_EQ(lastBus, 0xA4);
    }
}

TEST_F(PciBiosTest, InstallationCheckReturnsTheServiceStatus) {
    // Status 0x86 must reach the caller as it is, not be folded into the answer for a missing
    // BIOS.
    failCall(PCI_BIOS_PRESENT, 0x86, true);
    build();
    std::uint8_t lastBus = 0x55, other = 0;
    EXPECT_EQ(pciBiosPresent(&other, &other, &other, &lastBus), PCI_DEVICE_NOT_FOUND);
    EXPECT_EQ(lastBus, 0x55);
}

// A caller lists all cards by raising the index from 0 until the status is no longer success. The
// failing call must leave the address alone, so the last card found is not lost.
TEST_F(PciBiosTest, FindDeviceWalksTheMatchesByIndexAndLeavesTheAddressAfterTheLast) {
    build();
    pciAddress address = 0xBEEF;
    EXPECT_EQ(pciFindDevice(0x0042, 0x7A7A, 0, &address), PCI_SUCCESSFUL);
    EXPECT_EQ(address, CARD_SLOT.address());
    EXPECT_EQ(pciFindDevice(0x0042, 0x7A7A, 1, &address), PCI_SUCCESSFUL);
    EXPECT_EQ(address, SECOND_CARD_SLOT.address());
    // The marker is put back because the successful searches above overwrote it.
    address = 0xBEEF;
    EXPECT_EQ(pciFindDevice(0x0042, 0x7A7A, 2, &address), PCI_DEVICE_NOT_FOUND);
    EXPECT_EQ(address, 0xBEEF);
    EXPECT_EQ(pciFindDevice(0x0047, 0x7A7A, 0, &address), PCI_DEVICE_NOT_FOUND);
    EXPECT_EQ(address, 0xBEEF);
    // Vendor 0xFFFF has a status of its own, different from the one for a vendor that is simply
    // absent.
    EXPECT_EQ(pciFindDevice(0x0042, 0xFFFF, 0, &address), PCI_BAD_VENDOR_ID);
    EXPECT_EQ(address, 0xBEEF);
}

TEST_F(PciBiosTest, FindClassCodeStoresOnlyOnSuccess) {
    build();
    pciAddress address = 0xBEEF;
    EXPECT_EQ(pciFindClassCode(0x030000, 1, &address), PCI_SUCCESSFUL);
    EXPECT_EQ(address, SECOND_CARD_SLOT.address());
    address = 0xBEEF;
    // Index 2 is one past the second card, while the class in the next call matches no device at
    // all; both must leave the marker in place.
    EXPECT_EQ(pciFindClassCode(0x030000, 2, &address), PCI_DEVICE_NOT_FOUND);
    EXPECT_EQ(pciFindClassCode(0x020000, 0, &address), PCI_DEVICE_NOT_FOUND);
    EXPECT_EQ(address, 0xBEEF);
}

TEST_F(PciBiosTest, SpecialCycleReturnsTheStatus) {
    build();
    EXPECT_EQ(pciGenerateSpecialCycle(0, 0), PCI_SUCCESSFUL);
    // A bus the service rejects shows that its status is passed on and that success is not
    // assumed.
    EXPECT_EQ(pciGenerateSpecialCycle(200, 0), PCI_DEVICE_NOT_FOUND);
}

TEST_F(PciBiosTest, ConfigurationReadsGiveTheRegistersAtTheirWidths) {
    build();
    machine->setConfigDword(CARD_SLOT, 0x14, 0xE0000008u);
    const pciAddress card = CARD_SLOT.address();
    // The word lands in its own 16 bits: its neighbour keeps what it held.
    std::uint16_t words[2] = {0, 0x5A5A};
    // Register 0x02 is the upper half of the first dword, the device ID. Storing the full 32-bit
    // register here would overwrite words[1].
    EXPECT_EQ(pciReadConfigWord(card, 0x02, &words[0]), PCI_SUCCESSFUL);
    EXPECT_EQ(words[0], 0x0042);
    EXPECT_EQ(words[1], 0x5A5A);
    std::uint32_t dword = 0;
    EXPECT_EQ(pciReadConfigDword(card, 0x14, &dword), PCI_SUCCESSFUL);
    EXPECT_EQ(dword, 0xE0000008u);
    std::uint8_t bytes[2] = {0, 0x5A};
    // The low byte of register 0x08 is the revision set in SetUp. The neighbouring byte guards
    // against a store wider than one byte.
    EXPECT_EQ(pciReadConfigByte(card, 0x08, &bytes[0]), PCI_SUCCESSFUL);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x5A);
}

TEST_F(PciBiosTest, ConfigurationWritesReachTheDevice) {
    build();
    const pciAddress card = CARD_SLOT.address();
    EXPECT_EQ(pciWriteConfigDword(card, 0x30, 0xE1000001u), PCI_SUCCESSFUL);
    EXPECT_EQ(machine->configDword(CARD_SLOT, 0x30), 0xE1000001u);
    EXPECT_EQ(pciWriteConfigWord(card, 0x04, 0x0006), PCI_SUCCESSFUL);
    // Only the two bits just written are compared, so other bits of the Command register may have
    // any value.
    EXPECT_EQ(machine->configWord(CARD_SLOT, 0x04) & 0x0006, 0x0006);
    EXPECT_EQ(pciWriteConfigByte(card, 0x3C, 0x0B), PCI_SUCCESSFUL);
    EXPECT_EQ(machine->configByte(CARD_SLOT, 0x3C), 0x0B);
}

// A word needs an even register and a dword a multiple of four: 0x02 would do for a word but not
// for a dword, and 0x03 and 0x31 are odd. The status comes from the service, and the refused read
// leaves its variable alone.
TEST_F(PciBiosTest, MisalignedRegistersAreRefusedByTheService) {
    build();
    const pciAddress card = CARD_SLOT.address();
    std::uint32_t dword = 0x12345678;
    EXPECT_EQ(pciReadConfigDword(card, 0x02, &dword), PCI_BAD_REGISTER_NUMBER);
    EXPECT_EQ(dword, 0x12345678u);
    EXPECT_EQ(pciWriteConfigWord(card, 0x03, 0), PCI_BAD_REGISTER_NUMBER);
    EXPECT_EQ(pciWriteConfigDword(card, 0x31, 0), PCI_BAD_REGISTER_NUMBER);
}

// Which reads store their value when the call fails.
TEST_F(PciBiosTest, FailedReadsStoreUnderEachOperationsRule) {
    // The registers read below are properly aligned, so the bad-register status can only come from
    // these faults.
    failCall(READ_CONFIG_WORD, 0x87, true);
    failCall(READ_CONFIG_DWORD, 0x87, true);
    build();
    const pciAddress card = CARD_SLOT.address();
    std::uint16_t word = 0xBEEF;
    EXPECT_EQ(pciReadConfigWord(card, 0x02, &word), PCI_BAD_REGISTER_NUMBER);
    EXPECT_NE(word, 0xBEEF);  // the word read writes what the service left in CX
    // Unlike the word read, the dword read stores only on success, so a caller may rely on its old
    // value after a failure.
    std::uint32_t dword = 0xDEADBEEF;
    EXPECT_EQ(pciReadConfigDword(card, 0x10, &dword), PCI_BAD_REGISTER_NUMBER);
    EXPECT_EQ(dword, 0xDEADBEEFu);
}

// For byte accesses the carry flag outweighs AH. With carry set the result is PCI_INTERNAL_ERROR
// and nothing is stored, whether AH holds 0x87 or 0. With carry clear AH is returned as the
// status, and a read stores its value even when that status is an error.
TEST_F(PciBiosTest, ByteAccessesTakeTheCarryFlagAsAFailure) {
    struct Case {
        std::string name;
        std::uint8_t status;
        bool carry;
        PciStatus expected;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"carry with the service's code", 0x87, true, PCI_INTERNAL_ERROR, false},
        {"carry with AH 0", 0x00, true, PCI_INTERNAL_ERROR, false},
        {"AH without carry", 0x87, false, PCI_BAD_REGISTER_NUMBER, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the faults of earlier cases would stay in the description beside the new
        // ones.
        description.biosFaults.clear();
        failCall(READ_CONFIG_BYTE, c.status, c.carry);
        failCall(WRITE_CONFIG_BYTE, c.status, c.carry);
        build();
        std::uint8_t value = 0xA5;
        EXPECT_EQ(pciReadConfigByte(CARD_SLOT.address(), 0x08, &value), c.expected);
        EXPECT_EQ(value != 0xA5, c.stored);
        EXPECT_EQ(pciWriteConfigByte(CARD_SLOT.address(), 0x3C, 0x0B), c.expected);
    }
}

// With revision 0x12 the register reads 0x03000012, and shifting it right by 8 leaves 0x030000.
TEST_F(PciBiosTest, ReadClassCodeTakesTheUpperThreeBytesOfRegister08) {
    build();
    std::uint32_t classCode = 0;
    EXPECT_EQ(pciReadClassCode(CARD_SLOT.address(), &classCode), PCI_SUCCESSFUL);
    EXPECT_EQ(classCode, 0x030000u);
}

TEST_F(PciBiosTest, FailedReadClassCodeReturnsTheReadStatusAndStoresNothing) {
    // The class code is fetched with a dword read, so a fault on that function is what makes it
    // fail.
    failCall(READ_CONFIG_DWORD, 0x81, true);
    build();
    std::uint32_t classCode = 0xDEADBEEF;
    EXPECT_EQ(pciReadClassCode(CARD_SLOT.address(), &classCode), PCI_FUNC_NOT_SUPPORTED);
    EXPECT_EQ(classCode, 0xDEADBEEFu);
}

TEST(PciStatusName, NamesTheKnownCodesAndNothingElse) {
    struct Case {
        std::uint32_t status;
        const char* name;
    };
    // The whole 32-bit value must match. 0x100, 0x181 and 0x8187 have the low bytes of known
    // codes, so a lookup that cut the status to a byte would name them wrongly.
    const Case cases[] = {
        {0x00, "PCI_SUCCESSFUL"},          {0x81, "PCI_FUNC_NOT_SUPPORTED"},
        {0x83, "PCI_BAD_VENDOR_ID"},       {0x86, "PCI_DEVICE_NOT_FOUND"},
        {0x87, "PCI_BAD_REGISTER_NUMBER"}, {0xFF, "PCI_INTERNAL_ERROR"},
        {0x01, "PCI_UNKNOWN_ERROR"},       {0x88, "PCI_UNKNOWN_ERROR"},
        {0x100, "PCI_UNKNOWN_ERROR"},      {0x181, "PCI_UNKNOWN_ERROR"},
        {0x8187, "PCI_UNKNOWN_ERROR"},     {0xFFFFFFFF, "PCI_UNKNOWN_ERROR"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(pciStatusName(c.status), c.name) << std::hex << c.status;
    }
}

}  // namespace
