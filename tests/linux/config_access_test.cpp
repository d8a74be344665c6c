// Configuration reads and writes through the register contract: each width,
// the register-number checks, missing functions and failed accesses.
#include <gtest/gtest.h>

#include "fake_machine.h"
#include "platform/pci_bios.h"

namespace {

constexpr const char* CARD = "0000:01:00.0";
// BX as the PCI BIOS takes it: bus in the high byte, device in bits 7-3, function in bits 2-0. Bus
// 1, device 0, function 0 gives 0x0100, and function 1 of the same slot 0x0101.
constexpr std::uint32_t CARD_BX = 0x0100;

class ConfigAccess : public ::testing::Test {
protected:
    void SetUp() override {
        machine.addFunction(CARD, 0x7A7A, 0x0042);
        machine.addFunction("0000:00:00.0", 0x8086, 0x29c0, 0x060000, 64);  // what a non-root reader sees
    }
    FakeMachine machine;
};

TEST_F(ConfigAccess, ReadsEachWidthLittleEndianAndKeepsTheRestOfEcx) {
    struct Case {
        std::uint8_t function;
        std::uint32_t reg;
        std::uint32_t expectedEcx;
    };
    // Bytes past 0x40 hold their own offset.
    const Case cases[] = {
        {READ_CONFIG_BYTE, 0x00, 0xCCCCCC7Au}, {READ_CONFIG_BYTE, 0x43, 0xCCCCCC43u},
        {READ_CONFIG_WORD, 0x02, 0xCCCC0042u}, {READ_CONFIG_WORD, 0x42, 0xCCCC4342u},
        {READ_CONFIG_DWORD, 0x00, 0x00427A7Au}, {READ_CONFIG_DWORD, 0xFC, 0xFFFEFDFCu},
    };
    for (const Case& c : cases) {
        // ECX starts as all 0xCC so that untouched bytes show: the byte read at 0x43 replaces CL
        // alone (0xCCCCCC43), the word read at 0x42 replaces CX with bytes 42 43 in little-endian
        // order (0xCCCC4342), and a dword read replaces the whole register.
        RegisterBlock out = biosCall(c.function, CARD_BX, 0xCCCCCCCCu, 0, 0, c.reg);
        EXPECT_EQ(statusOf(out), PCI_SUCCESSFUL) << int(c.function) << " at " << c.reg;
        EXPECT_EQ(out.carry, 0u);
        EXPECT_EQ(out.ecx, c.expectedEcx) << int(c.function) << " at " << c.reg;
    }
}

TEST_F(ConfigAccess, WritesExactlyTheBytesOfTheirWidth) {
    struct Case {
        std::uint8_t function;
        std::uint32_t reg;
        std::uint32_t ecx;
        std::vector<std::uint8_t> expected;  // bytes reg .. reg+3 afterwards
    };
    const Case cases[] = {
        {WRITE_CONFIG_BYTE, 0x3C, 0x123456A5u, {0xA5, 0x00, 0x00, 0x00}},
        {WRITE_CONFIG_WORD, 0x04, 0x12340006u, {0x06, 0x00, 0x00, 0x00}},
        {WRITE_CONFIG_DWORD, 0x30, 0xC0000001u, {0x01, 0x00, 0x00, 0xC0}},
        {WRITE_CONFIG_WORD, 0x46, 0xFFFFBEEFu, {0xEF, 0xBE, 0x48, 0x49}},
    };
    for (const Case& c : cases) {
        // Taken again for each case, since the writes of earlier cases stay in the config file.
        std::vector<std::uint8_t> before = machine.config(CARD);
        RegisterBlock out = biosCall(c.function, CARD_BX, c.ecx, 0, 0, c.reg);
        EXPECT_EQ(statusOf(out), PCI_SUCCESSFUL) << int(c.function) << " at " << c.reg;
        std::vector<std::uint8_t> after = machine.config(CARD);
        // Guards the iterator arithmetic and the indexing below, and shows that the write neither
        // cut nor lengthened the file.
        ASSERT_EQ(after.size(), 256u);
        EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + c.reg, after.begin() + c.reg + 4), c.expected);
        // Nothing outside the register's own bytes changed.
        const std::uint32_t width = 1u << ((c.function - WRITE_CONFIG_BYTE) % 3);
        // The write functions follow each other as byte, word and dword, so their distance from
        // WRITE_CONFIG_BYTE gives shifts of 0, 1 and 2 and widths of 1, 2 and 4. For the word at
        // 0x46 the loop skips bytes 0x46 and 0x47 and compares the other 254.
        for (std::uint32_t i = 0; i < 256; ++i) {
            if (i < c.reg || i >= c.reg + width) {
                EXPECT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
    }
}

TEST_F(ConfigAccess, RefusesMisalignedAndOutOfRangeRegisterNumbers) {
    struct Case {
        std::uint8_t function;
        std::uint32_t edi;
    };
    // 0xFF is inside the 256 bytes but odd, so a word there fails on alignment; 0x100, 0xFFFC and
    // 0x1000 are aligned for their widths, so it takes the range check to refuse them.
    const Case cases[] = {
        {READ_CONFIG_WORD, 0x01},   {READ_CONFIG_WORD, 0xFF},  {READ_CONFIG_DWORD, 0x02},
        {READ_CONFIG_DWORD, 0x31},  {READ_CONFIG_BYTE, 0x100}, {READ_CONFIG_DWORD, 0xFFFC},
        {WRITE_CONFIG_WORD, 0x05},  {WRITE_CONFIG_DWORD, 0x12}, {WRITE_CONFIG_BYTE, 0x1000},
    };
    const std::vector<std::uint8_t> before = machine.config(CARD);
    for (const Case& c : cases) {
        RegisterBlock out = biosCall(c.function, CARD_BX, 0xCCCCCCCCu, 0, 0, c.edi);
        EXPECT_EQ(statusOf(out), PCI_BAD_REGISTER_NUMBER) << int(c.function) << " at " << c.edi;
        EXPECT_EQ(out.carry, 1u);
        EXPECT_EQ(out.ecx, 0xCCCCCCCCu);
    }
    EXPECT_EQ(machine.config(CARD), before);
}

TEST_F(ConfigAccess, AFunctionWithoutSysfsEntryIsNotFound) {
    for (std::uint8_t function : {READ_CONFIG_BYTE, READ_CONFIG_WORD, READ_CONFIG_DWORD, WRITE_CONFIG_BYTE,
                                  WRITE_CONFIG_WORD, WRITE_CONFIG_DWORD}) {
        // 01:00.1 shares the card's slot; 02:00.0 is an empty bus.
        for (std::uint32_t bx : {0x0101u, 0x0200u}) {
            // Register 0 is valid at each width, so the register-number check cannot be what
            // refuses the call.
            RegisterBlock out = biosCall(function, bx, 0xCCCCCCCCu, 0, 0, 0);
            EXPECT_EQ(statusOf(out), PCI_DEVICE_NOT_FOUND) << int(function) << " on " << bx;
            EXPECT_EQ(out.carry, 1u);
            EXPECT_EQ(out.ecx, 0xCCCCCCCCu);
        }
    }
}

TEST_F(ConfigAccess, AReadTheKernelCutsShortFailsAndStoresNothing) {
    // The config file of 00:00.0 holds 64 bytes: a dword at 0x3C takes the last four, 60 to 63,
    // and succeeds, while one at 0x40 starts at the end of the file and gets nothing.
    RegisterBlock header = biosCall(READ_CONFIG_DWORD, 0x0000, 0, 0, 0, 0x3C);
    EXPECT_EQ(statusOf(header), PCI_SUCCESSFUL);
    RegisterBlock beyond = biosCall(READ_CONFIG_DWORD, 0x0000, 0xCCCCCCCCu, 0, 0, 0x40);
    EXPECT_NE(statusOf(beyond), PCI_SUCCESSFUL);
    EXPECT_EQ(beyond.carry, 1u);
    EXPECT_EQ(beyond.ecx, 0xCCCCCCCCu);
    // A failed access is neither a missing device nor a bad register.
    EXPECT_NE(statusOf(beyond), PCI_DEVICE_NOT_FOUND);
    EXPECT_NE(statusOf(beyond), PCI_BAD_REGISTER_NUMBER);
}

}  // namespace
