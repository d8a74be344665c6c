// The installation check and the device and class-code searches over a fake
// sysfs tree whose directory is deliberately not in bus order.
#include <gtest/gtest.h>

#include <vector>

#include "fake_machine.h"
#include "platform/pci_bios.h"

namespace {

// These two IDs are shared by five PCI functions that SetUp adds, four of them in domain 0, so a
// search for the pair has to step through several indexes before it fails.
constexpr std::uint16_t VENDOR = 0x7A7A;
constexpr std::uint16_t CARD = 0x0042;

// SetUp fills a fresh tree before each test, and searchAll turns an indexed search into a list of
// addresses, so a test compares order, count and content in one step.
class PciBiosSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // Created out of order; the search must not follow creation order.
        machine.addFunction("0000:03:00.0", VENDOR, CARD);
        machine.addFunction("0000:00:1f.0", 0x8086, 0x2918, 0x060100);
        machine.addFunction("0000:00:02.1", VENDOR, CARD);
        machine.addFunction("0000:00:00.0", 0x8086, 0x29c0, 0x060000);
        machine.addFunction("0000:00:02.0", VENDOR, CARD, 0x030000);
        machine.addFunction("0000:01:05.0", VENDOR, CARD, 0x038000);
        // Not reachable through a 16-bit PCI address, and not a function name.
        machine.addFunction("0001:00:00.0", VENDOR, CARD);
        machine.addFunction("pci_bus", VENDOR, CARD);
    }

    // Every address the search yields for index 0, 1, ... until it fails.
    std::vector<std::uint16_t> searchAll(std::uint8_t function, std::uint32_t ecx, std::uint32_t edx) {
        std::vector<std::uint16_t> found;
        // The bound ends a search that never fails; it would then return 32 entries, which match
        // none of the expected lists.
        for (std::uint16_t index = 0; index < 32; ++index) {
            // EBX goes in as 0xDEADBEEF so that both halves can be checked: success may replace
            // only the low 16 bits, failure must change nothing.
            RegisterBlock out = biosCall(function, 0xDEAD0000u | 0xBEEF, ecx, edx, index);
            if (statusOf(out) != PCI_SUCCESSFUL) {
                // Any failing status ends the loop, so the exact code is checked here; otherwise a
                // wrong error would look like an ordinary empty result.
                EXPECT_EQ(statusOf(out), PCI_DEVICE_NOT_FOUND);
                EXPECT_EQ(out.carry, 1u);
                EXPECT_EQ(out.ebx, 0xDEADBEEFu) << "a failed search leaves BX alone";
                break;
            }
            EXPECT_EQ(out.carry, 0u);
            EXPECT_EQ(out.ebx >> 16, 0xDEADu) << "only BX carries the address";
            // The cast keeps BX, which holds bus << 8 | device << 3 | function: 01:05.0 gives
            // 0x100 + 0x28 + 0 = 0x0128.
            found.push_back(static_cast<std::uint16_t>(out.ebx));
        }
        return found;
    }

    FakeMachine machine;
};

TEST_F(PciBiosSearch, InstallationCheckGivesSignatureMechanismLevelAndHighestBus) {
    RegisterBlock out = biosCall(PCI_BIOS_PRESENT, 0, 0xFFFFFF00u);
    EXPECT_EQ(statusOf(out), PCI_SUCCESSFUL);
    EXPECT_EQ(out.carry, 0u);
    EXPECT_EQ(out.edx, PCI_BIOS_SIGNATURE);
    EXPECT_EQ(out.eax & 0xFF, 0x01u);
    EXPECT_EQ(out.ebx & 0xFFFF, 0x0210u);
    // ECX went in as 0xFFFFFF00, so this value also proves that the upper 24 bits survive. The 03
    // comes from 0000:03:00.0, the last bus in the tree.
    EXPECT_EQ(out.ecx, 0xFFFFFF03u) << "CL is the highest bus of domain 0";
}

TEST_F(PciBiosSearch, InstallationCheckFailsWithoutTheSysfsTree) {
    machine.removeDevicesDirectory();
    RegisterBlock out = biosCall(PCI_BIOS_PRESENT);
    EXPECT_EQ(statusOf(out), PCI_FUNC_NOT_SUPPORTED);
    EXPECT_EQ(out.carry, 1u);
    EXPECT_NE(out.edx, PCI_BIOS_SIGNATURE);

    // With the directory gone a search still answers "not found", unlike the installation check,
    // which reports the function as unsupported.
    RegisterBlock search = biosCall(FIND_PCI_DEVICE, 0, CARD, VENDOR, 0);
    EXPECT_EQ(statusOf(search), PCI_DEVICE_NOT_FOUND);
}

TEST_F(PciBiosSearch, DeviceSearchFollowsBusDeviceFunctionOrderInDomainZero) {
    // In order these are 00:02.0, 00:02.1, 01:05.0 and 03:00.0. The card at 0001:00:00.0 has the
    // same IDs and would show up as an extra 0x0000 if its domain were dropped.
    EXPECT_EQ(searchAll(FIND_PCI_DEVICE, CARD, VENDOR), (std::vector<std::uint16_t>{0x0010, 0x0011, 0x0128, 0x0300}));
}

TEST_F(PciBiosSearch, DeviceSearchMatchesBothIdsAndIgnoresUpperRegisterBits) {
    EXPECT_EQ(searchAll(FIND_PCI_DEVICE, 0xFFFF0000u | 0x2918, 0xFFFF0000u | 0x8086),
              (std::vector<std::uint16_t>{0x00F8}));
    // One ID is right and the other wrong in each of these two searches, so a match on the vendor
    // alone or the device alone would be caught.
    EXPECT_TRUE(searchAll(FIND_PCI_DEVICE, 0x2918, VENDOR).empty());
    EXPECT_TRUE(searchAll(FIND_PCI_DEVICE, 0x0041, VENDOR).empty());
}

TEST_F(PciBiosSearch, DeviceSearchRefusesTheInvalidVendorId) {
    // This calls biosCall directly because searchAll accepts only PCI_DEVICE_NOT_FOUND as the end
    // of a search.
    RegisterBlock out = biosCall(FIND_PCI_DEVICE, 0, 0xFFFF, 0xFFFF, 0);
    EXPECT_EQ(statusOf(out), PCI_BAD_VENDOR_ID);
    EXPECT_EQ(out.carry, 1u);
}

TEST_F(PciBiosSearch, ClassCodeSearchComparesTheTwentyFourBitClass) {
    // 0x0011 and 0x0300 were added without a class, so this relies on addFunction defaulting to
    // 0x030000. 0x0128 has class 0x038000 and must be absent, though its top class byte is also
    // 03.
    EXPECT_EQ(searchAll(FIND_PCI_CLASS_CODE, 0x030000, 0),
              (std::vector<std::uint16_t>{0x0010, 0x0011, 0x0300}));
    EXPECT_EQ(searchAll(FIND_PCI_CLASS_CODE, 0xFF060000u, 0), (std::vector<std::uint16_t>{0x0000}));
    EXPECT_EQ(searchAll(FIND_PCI_CLASS_CODE, 0x038000, 0), (std::vector<std::uint16_t>{0x0128}));
}

TEST(PciBiosService, RefusesOtherFunctionGroupsAndFunctionsSysfsCannotReach) {
    FakeMachine machine;
    machine.addFunction("0000:00:00.0", 0x8086, 0x29c0);
    // The block is built by hand because biosCall takes only a function number, while this case
    // needs a different AH, here 0xB0.
    RegisterBlock in{0xB001u, 0, 0, 0, 0, 0, 0};
    RegisterBlock out{};
    hostPciBiosCall(&in, &out);
    EXPECT_EQ(statusOf(out), PCI_FUNC_NOT_SUPPORTED);
    EXPECT_NE(out.edx, PCI_BIOS_SIGNATURE);
    // The explicit std::uint8_t keeps the list to one element type; a bare 0x0E would be an int
    // and the loop's list would not compile.
    for (std::uint8_t function : {GENERATE_SPECIAL_CYCLE, std::uint8_t{0x0E}, std::uint8_t{0x00}}) {
        RegisterBlock result = biosCall(function, 0, 0, 0x12345678);
        EXPECT_EQ(statusOf(result), PCI_FUNC_NOT_SUPPORTED) << int(function);
        EXPECT_EQ(result.carry, 1u);
    }
}

}  // namespace
