// The checks made before anything is written to a card: not root, the kernel
// locked down, a driver bound to the card, and the memory device's refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "fake_machine.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/safety_checks.h"
#include "platform/pci_bios.h"
#include "support/capture.h"
#include "support/child_process.h"

namespace {

// CARD and COMPANION are functions 0 and 1 of the same slot, so a rule that covers the whole card
// has to cover both of them.
constexpr const char* CARD = "0000:01:00.0";
constexpr const char* COMPANION = "0000:01:00.1";
// BX packs bus, device and function as bus << 8 | device << 3 | function. 0000:01:00.0 becomes
// 0x0100, its function 1 becomes 0x0101, and 0000:00:02.0 becomes 0x0010.
constexpr std::uint32_t CARD_BX = 0x0100;
constexpr std::uint32_t COMPANION_BX = 0x0101;
constexpr std::uint32_t CARD_ROM_BASE = 0x1C0000;  // inside the fake memory file

class SafetyChecks : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so without root no test here
        // sees the half-prepared machine.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "these checks pass the root check first; run the suite as root";
        }
        machine.addFunction(CARD, 0x7A7A, 0x0042);
        machine.addFunction(COMPANION, 0x7A7A, 0x0041, 0x068000);
        machine.addFunction("0000:00:02.0", 0x1234, 0x1111);
        // Both ends of a range are inclusive: the ROM range runs from 0x1C0000 to 0x1CFFFF, which
        // is 64 KiB.
        machine.setResources(CARD, {{0x100000, 0x11FFFF}, {CARD_ROM_BASE, CARD_ROM_BASE + 0xFFFF}});
    }

    // Writes the Command register of `bx`; returns the status and what was said.
    std::pair<std::uint8_t, std::string> writeCommand(std::uint32_t bx) {
        std::uint8_t status = 0;
        // The arguments after the function follow the register order BX, CX, DX, SI, DI, so this
        // writes 0x0006 to register 0x04.
        CapturedOutput output = captureOutput([&] { status = statusOf(biosCall(WRITE_CONFIG_WORD, bx, 0x0006, 0, 0, 0x04)); });
        EXPECT_EQ(output.out, "");
        return {status, output.err};
    }

    // Returns the mapping result and the text sent to the error stream. The linear address is
    // dropped, because these tests only ask whether a mapping was granted.
    std::pair<int, std::string> map(std::uint32_t base, std::uint32_t size) {
        int mapped = 0;
        std::uintptr_t linear = 0;
        CapturedOutput output = captureOutput([&] { mapped = hostMapPhysical(base, size, &linear); });
        return {mapped, output.err};
    }

    FakeMachine machine;
};

TEST_F(SafetyChecks, AFreeCardOnAnOpenKernelIsWrittenSilently) {
    // The brackets mark the mode in force, here none.
    machine.setLockdown("[none] integrity confidentiality\n");
    auto [status, said] = writeCommand(CARD_BX);
    EXPECT_EQ(status, PCI_SUCCESSFUL);
    EXPECT_EQ(said, "");
    // The configuration space is held as bytes, low byte first, so the word 0x0006 leaves 0x06 at
    // offset 4.
    EXPECT_EQ(machine.config(CARD)[4], 0x06);
    EXPECT_EQ(map(CARD_ROM_BASE, 0x10000), (std::pair<int, std::string>{1, ""}));
}

TEST_F(SafetyChecks, ABoundDriverRefusesEveryWriteAndMappingOfItsCardWithOneMessage) {
    machine.bindDriver(CARD, "tarvofb");
    // The whole configuration space is kept for comparison, so a stray write to another register
    // would show as well.
    const std::vector<std::uint8_t> before = machine.config(CARD);
    auto [status, said] = writeCommand(CARD_BX);
    EXPECT_NE(status, PCI_SUCCESSFUL);
    EXPECT_EQ(said, "romsmith: 0000:01:00.0: the kernel driver tarvofb is bound to this card; unbind it first with "
                    "'echo 0000:01:00.0 > " + machine.root + "/bus/pci/drivers/tarvofb/unbind'\n");
    EXPECT_EQ(machine.config(CARD), before);

    // The companion chip shares the slot, and the card's ROM range is the card's.
    EXPECT_NE(writeCommand(COMPANION_BX).first, PCI_SUCCESSFUL);
    // Four bytes starting 0x100 into the ROM range must be refused too, not just a request for the
    // whole range. The text stays empty because the refused write has already printed the message
    // for this card.
    auto [mapped, mapSaid] = map(CARD_ROM_BASE + 0x100, 4);
    EXPECT_EQ(mapped, 0);
    EXPECT_EQ(mapSaid, "") << "the refusal was already reported";

    // Reads stay allowed, and other cards are not affected.
    EXPECT_EQ(statusOf(biosCall(READ_CONFIG_WORD, CARD_BX, 0, 0, 0, 0x02)), PCI_SUCCESSFUL);
    // BX 0x0010 is 0000:00:02.0, which SetUp added and which has no driver.
    EXPECT_EQ(writeCommand(0x0010), (std::pair<std::uint8_t, std::string>{PCI_SUCCESSFUL, ""}));
}

TEST_F(SafetyChecks, ADriverOnTheCompanionFunctionProtectsTheWholeCard) {
    machine.bindDriver(COMPANION, "orbel");
    auto [status, said] = writeCommand(CARD_BX);
    EXPECT_NE(status, PCI_SUCCESSFUL);
    // The write went to function 0, but the message has to name function 1, since that is where
    // the driver must be unbound.
    EXPECT_NE(said.find("romsmith: 0000:01:00.1: the kernel driver orbel is bound"), std::string::npos) << said;
    // The first newline is also the last character, which proves that exactly one line was
    // printed.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line";
}

// Another device whose assigned range overlaps the card's ROM, with a driver
// bound: the mapping is refused, and the message names that device, not the card.
TEST_F(SafetyChecks, ADriverOnADeviceOverlappingTheCardsRangeIsNamedWithThatDevice) {
    machine.addFunction("0000:00:03.0", 0x8086, 0x100E, 0x020000);
    // This range runs from 0x1C8000 to 0x1DFFFF and so shares the upper half of the card's ROM
    // range.
    machine.setResources("0000:00:03.0", {{CARD_ROM_BASE + 0x8000, CARD_ROM_BASE + 0x1FFFF}});
    machine.bindDriver("0000:00:03.0", "e1000");
    // The configuration write goes through because neither function of the card has a driver; the
    // other device matters only to mappings.
    EXPECT_EQ(writeCommand(CARD_BX), (std::pair<std::uint8_t, std::string>{PCI_SUCCESSFUL, ""}));
    EXPECT_EQ(map(CARD_ROM_BASE, 0x10000), (std::pair<int, std::string>{1, ""})) << "below the overlap";
    // The request starts at the first shared address, and that address is the one the message
    // prints.
    auto [mapped, said] = map(CARD_ROM_BASE + 0x8000, 0x8000);
    EXPECT_EQ(mapped, 0);
    EXPECT_EQ(said, "romsmith: physical memory at 0x001c8000: the kernel driver e1000 is bound to 0000:00:03.0, "
                    "whose resources hold this address; unbind it first with 'echo 0000:00:03.0 > " +
                        machine.root + "/bus/pci/drivers/e1000/unbind'\n");
    EXPECT_EQ(said.find("this card"), std::string::npos);
}

TEST_F(SafetyChecks, ALockedDownKernelRefusesWritesAndMappings) {
    for (const char* mode : {"integrity", "confidentiality"}) {
        machine.setLockdown(std::string("none [") + mode + "] confidentiality\n");
        machine.host.forgetSafetyVerdicts();
        auto [status, said] = writeCommand(CARD_BX);
        EXPECT_NE(status, PCI_SUCCESSFUL);
        EXPECT_EQ(said, "romsmith: 0000:01:00.0: the kernel is locked down (" + std::string(mode) +
                            ") and refuses PCI configuration writes and " + machine.memoryPath +
                            "; boot it with lockdown off (Secure Boot disabled) to flash this card\n");
        auto [mapped, mapSaid] = map(0x1F0000, 4);  // an address no function claims
        EXPECT_EQ(mapped, 0);
        EXPECT_NE(mapSaid.find("romsmith: physical memory at 0x001f0000: the kernel is locked down"), std::string::npos)
            << mapSaid;
    }
}

TEST_F(SafetyChecks, NotRunningAsRootIsRefusedBeforeAnyFileIsOpened) {
    const std::vector<std::uint8_t> before = machine.config(CARD);
    // Dropping root cannot be undone within a process, so it happens in a child and the remaining
    // tests keep their rights.
    ChildResult child = runInChild([&] {
        // The group IDs go first, because a process that has given up its root user ID may no
        // longer change them. Setting the real, effective and saved IDs together leaves no way
        // back to root.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(99);
        }
        std::uint8_t status = statusOf(biosCall(WRITE_CONFIG_DWORD, CARD_BX, 0xC0000001u, 0, 0, 0x30));
        std::uintptr_t linear = 0;
        int mapped = hostMapPhysical(CARD_ROM_BASE, 0x10000, &linear);
        ::_exit(status != PCI_SUCCESSFUL && mapped == 0 ? 0 : 1);
        // Not reached, since _exit ends the child; the statement gives the lambda its int result.
        return 1;
    });
    // 99 separates a child that could not drop root from one whose checks failed, which exits with
    // 1.
    ASSERT_NE(child.exitStatus, 99) << "cannot drop root here";
    EXPECT_EQ(child.exitStatus, 0);
    // Both the write and the mapping were refused, yet the message appears once.
    EXPECT_EQ(child.err, "romsmith: 0000:01:00.0: not running as root; run romsmith as root (for example with sudo) "
                         "to flash this card\n");
    EXPECT_EQ(machine.config(CARD), before);
}

TEST_F(SafetyChecks, MemoryDeviceRefusalsNameTheCardAndTheRemedy) {
    // `opening` tells a refused open from a refused map, and `base` decides whether the message
    // names the card or a physical address.
    struct Case {
        bool opening;
        int error;
        std::uint32_t base;
        std::string expected;
    };
    const std::string mem = machine.memoryPath;
    // Every case uses a size of 0x10000, so a map at 0xE0000000 is reported as ending at
    // 0xe000ffff, the last byte included. ENOMEM on a map and ENOENT on an open must print
    // nothing.
    const Case cases[] = {
        {false, EPERM, CARD_ROM_BASE,
         "romsmith: 0000:01:00.0: " + mem + " refused to map 0x001c0000-0x001cffff (EPERM): a driver claims the "
         "range or the kernel needs iomem=relaxed; unbind the driver or boot with iomem=relaxed\n"},
        {false, EAGAIN, 0xE0000000u,
         "romsmith: physical memory at 0xe0000000: " + mem + " refused to map 0xe0000000-0xe000ffff (EAGAIN): the "
         "range is already mapped with another caching type; unbind the driver that maps it (a framebuffer) and "
         "try again\n"},
        {true, EPERM, CARD_ROM_BASE,
         "romsmith: 0000:01:00.0: opening " + mem + " was refused (EPERM); run as root on a kernel that is not "
         "locked down to flash this card\n"},
        {false, ENOMEM, CARD_ROM_BASE, ""},
        {true, ENOENT, CARD_ROM_BASE, ""},
    };
    for (const Case& c : cases) {
        CapturedOutput output =
            captureOutput([&] { linuxhost::reportMemoryDeviceRefusal(c.opening, c.error, c.base, 0x10000); });
        EXPECT_EQ(output.err, c.expected);
    }
}

}  // namespace
