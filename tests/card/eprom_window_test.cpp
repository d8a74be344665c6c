// The EPROM window: the card's registers before, while and after it is open,
// its refusal, failed reads and writes, and a second opening.
#include <gtest/gtest.h>

#include "card/card_hardware.h"
#include "card/eprom_window.h"
#include "card/region_mapping.h"
#include "card_fixture.h"
#include "platform/host.h"
#include "platform/pci_bios.h"
#include "support/capture.h"

namespace {

// Supplies a card whose two apertures have known bases, 0xE0000000 in BAR1 and 0xE1000000 in BAR2,
// with 8 in the low bits of both as their type bits. The tests open this card and then compare the
// writes made, the registers as the card holds them, and the record.
class EpromWindowTest : public CardTest {
  protected:
    // The card as a BIOS left it: the example values of the window.
    sim::DeviceDescription& addExampleCard(std::uint32_t romBar = 0) {
        sim::DeviceDescription& card = addCard(CARD);
        card.bars[1] = 0xE0000008u;
        card.bars[2] = 0xE1000008u;
        card.romBar = romBar;
        card.eprom = {0x55, 0xAA, 0x40};
        return card;
    }
    std::uint32_t bar(std::uint8_t registerNumber) const { return machine->configDword(CARD, registerNumber); }
};

// The EPROM borrows the address of the second aperture. BAR2 is first moved onto BAR1's base,
// 0xE0000000, which frees 0xE1000000; then the ROM BAR gets that base with its enable bit,
// 0xE1000001. In the other order the aperture and the EPROM would share the same addresses for a
// moment. The restore goes backwards for the same reason: decoder off, then BAR2 back.
TEST_F(EpromWindowTest, RegistersBeforeWhileAndAfterTheWindow) {
    addExampleCard();
    buildAndOpen();
    EXPECT_EQ(record.memory1.physicalBase, 0xE1000008u);  // before: as read at the opening
    EXPECT_EQ(record.epromRegion.physicalBase, 0u);
    // Leaves the opening's own accesses out of the comparison below.
    machine->trace().clear();

    const CapturedOutput output = captureOutput([&] { EXPECT_EQ(enableEpromWrite(&record), 1); });
    EXPECT_EQ(output.err, "");
    expectCardWrites({{PCI_BASE_ADDRESS_2, 0xE0000000u}, {PCI_ROM_ADDRESS, 0xE1000001u}});
    EXPECT_EQ(cards.epromWriteEnabled, 1);
    EXPECT_EQ(record.windowMoved, 1);
    EXPECT_EQ(record.memory1.physicalBase, 0xE0000000u);
    EXPECT_EQ(record.epromRegion.physicalBase, 0xE1000000u);
    EXPECT_EQ(record.savedRomBase, 0u);
    // While open: both apertures at B1, the ROM decoded at B2.
    EXPECT_EQ(bar(PCI_BASE_ADDRESS_1) & ~PCI_BASE_TYPE_BITS, 0xE0000000u);
    EXPECT_EQ(bar(PCI_BASE_ADDRESS_2) & ~PCI_BASE_TYPE_BITS, 0xE0000000u);
    EXPECT_EQ(bar(PCI_ROM_ADDRESS), 0xE1000001u);
    // The mapping has to come after the window has changed the recorded EPROM base to 0xE1000000;
    // the two bytes read through it show that the EPROM answers there.
    ASSERT_EQ(mapEpromRegion(&record), 1);
    EXPECT_EQ(hostRead8(record.epromRegion.linearAddress), 0x55);
    EXPECT_EQ(hostRead8(record.epromRegion.linearAddress + 1), 0xAA);

    machine->trace().clear();
    EXPECT_EQ(restoreEpromWindow(&record), 1);
    expectCardWrites({{PCI_ROM_ADDRESS, 0u}, {PCI_BASE_ADDRESS_2, 0xE1000000u}});
    EXPECT_EQ(configAccesses().size(), 2u);  // nothing is read
    EXPECT_EQ(bar(PCI_BASE_ADDRESS_2) & ~PCI_BASE_TYPE_BITS, 0xE1000000u);
    EXPECT_EQ(bar(PCI_ROM_ADDRESS), 0u);
    // The record goes on describing the open window after the restore, so its bases must not be
    // taken for the card's present ones.
    EXPECT_EQ(record.memory1.physicalBase, 0xE0000000u);  // not put back
    EXPECT_EQ(record.epromRegion.physicalBase, 0xE1000000u);
    EXPECT_EQ(cards.epromWriteEnabled, 1);
    expectConfigAccessesOnlyTo({CARD});
}

// The saved value keeps the enable bit, so the record holds exactly what was read; the bit is
// dropped when the value is written back. The EPROM is therefore not decoded after the restore
// even if it was before the window.
TEST_F(EpromWindowTest, AnEnabledRomBaseIsSavedWholeAndRestoredWithTheDecoderOff) {
    addExampleCard(0xC0000001u);
    buildAndOpen();
    ASSERT_EQ(enableEpromWrite(&record), 1);
    EXPECT_EQ(record.savedRomBase, 0xC0000001u);
    machine->trace().clear();
    EXPECT_EQ(restoreEpromWindow(&record), 1);
    expectCardWrites({{PCI_ROM_ADDRESS, 0xC0000000u}, {PCI_BASE_ADDRESS_2, 0xE1000000u}});
    EXPECT_EQ(bar(PCI_ROM_ADDRESS), 0xC0000000u);
}

// The refusal needs two conditions at once: the EPROM is mapped and epromWriteEnabled is still 0.
// It comes before any register is read and leaves the flag and windowMoved at 0.
TEST_F(EpromWindowTest, AMappedEpromBeforeTheFirstWindowIsRefused) {
    addExampleCard(0xF4080000u);
    buildAndOpen();
    ASSERT_EQ(mapEpromRegion(&record), 1);  // at the ROM base of the opening
    machine->trace().clear();
    const CapturedOutput output = captureOutput([&] { EXPECT_EQ(enableEpromWrite(&record), 0); });
    EXPECT_EQ(output.err, "Cannot change EPROM Write Enable if EPROM already mapped in\n");
    EXPECT_TRUE(machine->trace().events.empty());
    EXPECT_EQ(cards.epromWriteEnabled, 0);
    EXPECT_EQ(record.windowMoved, 0);
}

TEST_F(EpromWindowTest, AnUnmappedEpromGetsPastTheRefusalWhateverTheFlag) {
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        startOver();
        addExampleCard();
        buildAndOpen();
        cards.epromWriteEnabled = flag;
        EXPECT_EQ(enableEpromWrite(&record), 1);
        EXPECT_EQ(record.windowMoved, 1);
        EXPECT_EQ(configWrites().size(), 3u);  // the opening's Command write and the window's two
    }
}

// The other half of the refusal's condition: with the flag already 1, a mapped region is no
// obstacle. The mapping is faked in the record, as nothing reads through it here.
TEST_F(EpromWindowTest, AMappedEpromAfterAWindowWasOpenedIsLetThrough) {
    addExampleCard();
    buildAndOpen();
    cards.epromWriteEnabled = 1;  // an earlier card's window in this process
    record.epromRegion.linearAddress = 0x1000;
    record.epromRegion.mappedSize = 0x10000;
    EXPECT_EQ(enableEpromWrite(&record), 1);
    EXPECT_EQ(record.windowMoved, 1);
}

TEST_F(EpromWindowTest, AFailedReadFailsTheWindowAndLeavesItAsTheSystemLeftIt) {
    for (std::uint8_t failing : {PCI_BASE_ADDRESS_1, PCI_BASE_ADDRESS_2, PCI_ROM_ADDRESS}) {
        SCOPED_TRACE(static_cast<int>(failing));
        startOver();
        addExampleCard(0xC0000000u);
        // The opening reads each register once; the window's read is the second.
        failCall(READ_CONFIG_DWORD, CARD, failing, 0x87, 2);
        buildAndOpen();
        // A marker no register holds, to show that a failed window does not overwrite the saved
        // base.
        record.savedRomBase = 0x5A5A5A5A;
        machine->trace().clear();
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(enableEpromWrite(&record), 0); });
        EXPECT_EQ(output.err, "");
        EXPECT_EQ(configAccesses().size(), 3u);  // all three reads, no write
        EXPECT_TRUE(configWrites().empty());
        // The flag is set although the window failed, so 1 does not mean that a window is open.
        // windowMoved stays 0, and the restore below makes no access.
        EXPECT_EQ(cards.epromWriteEnabled, 1);
        EXPECT_EQ(cards.epromRestoreFailed, 0);
        EXPECT_EQ(record.windowMoved, 0);
        EXPECT_EQ(record.savedRomBase, 0x5A5A5A5Au);
        EXPECT_EQ(record.memory1.physicalBase, 0xE1000008u);
        EXPECT_EQ(record.epromRegion.physicalBase, 0xC0000000u);
        // Nothing was read from the card, so nothing is put back.
        machine->trace().clear();
        EXPECT_EQ(restoreEpromWindow(&record), 1);
        EXPECT_TRUE(machine->trace().events.empty());
        EXPECT_EQ(bar(PCI_BASE_ADDRESS_2), 0xE1000008u);
        EXPECT_EQ(bar(PCI_ROM_ADDRESS), 0xC0000000u);
    }
}

// The registers already hold the window's values. Reading them again would save 0xE1000001 as the
// ROM base and take 0xE0000000 for BAR2's, and the originals would be lost, so the second call
// returns 1 without an access.
TEST_F(EpromWindowTest, ASecondOpeningChangesNothingAndTheRestoreStillPutsBackTheFirst) {
    addExampleCard(0xC0000001u);
    buildAndOpen();
    ASSERT_EQ(enableEpromWrite(&record), 1);
    const DeviceRecord afterFirst = record;
    machine->trace().clear();
    EXPECT_EQ(enableEpromWrite(&record), 1);
    EXPECT_TRUE(machine->trace().events.empty());
    EXPECT_EQ(record.savedRomBase, afterFirst.savedRomBase);
    EXPECT_EQ(record.memory1.physicalBase, afterFirst.memory1.physicalBase);
    EXPECT_EQ(record.epromRegion.physicalBase, afterFirst.epromRegion.physicalBase);
    EXPECT_EQ(restoreEpromWindow(&record), 1);
    EXPECT_EQ(bar(PCI_BASE_ADDRESS_2) & ~PCI_BASE_TYPE_BITS, 0xE1000000u);
    EXPECT_EQ(bar(PCI_ROM_ADDRESS), 0xC0000000u);
}

// One failing write must not keep the other from being tried, as each puts back a separate
// register. The message names just the registers still wrong, and epromRestoreFailed keeps the
// failure on record after the call.
TEST_F(EpromWindowTest, AFailedRestoreWriteStillMakesTheOtherAndIsReported) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> failing;
        const char* left;
    };
    const Case cases[] = {
        {"ROM BAR", {PCI_ROM_ADDRESS}, "CFGRomAddr is left decoding the EPROM at 0xE1000000"},
        {"BAR2", {PCI_BASE_ADDRESS_2}, "CFGBaseAddr2 is left at 0xE0000000, over aperture 1"},
        {"both", {PCI_ROM_ADDRESS, PCI_BASE_ADDRESS_2},
         "CFGRomAddr is left decoding the EPROM at 0xE1000000 and CFGBaseAddr2 is left at 0xE0000000, over aperture 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        addExampleCard();
        // The window writes each register once; the restore's write is the second.
        for (std::uint8_t failing : c.failing) failCall(WRITE_CONFIG_DWORD, CARD, failing, 0x87, 2);
        buildAndOpen();
        ASSERT_EQ(enableEpromWrite(&record), 1);
        machine->trace().clear();
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(restoreEpromWindow(&record), 0); });
        EXPECT_EQ(output.err, std::string("romsmith: could not put back the EPROM window of TARVO/Corvanta Device #0: ") +
                                  c.left + "; reboot before using the card.\n");
        expectCardWrites({{PCI_ROM_ADDRESS, 0u}, {PCI_BASE_ADDRESS_2, 0xE1000000u}});
        EXPECT_EQ(cards.epromRestoreFailed, 1);
    }
}

// Window writes that fail, or that the card does not take: the window does
// not count as open, what was written is put back (the ROM BAR first, as a
// restore does) and the restore at closing has nothing left to do.
TEST_F(EpromWindowTest, AWindowRegisterThatDoesNotHoldItsWriteFailsTheWindow) {
    struct Case {
        const char* name;
        // 0 stands for no failing call.
        std::uint8_t function;
        std::uint8_t registerNumber;
        std::uint32_t nth;
        bool bar2ReadOnly;  // the card's BAR2 takes no address
        std::vector<ExpectedWrite> writes;
    };
    const ExpectedWrite moveBar2{PCI_BASE_ADDRESS_2, 0xE0000000u};
    const ExpectedWrite moveRom{PCI_ROM_ADDRESS, 0xE1000001u};
    const ExpectedWrite putBackRom{PCI_ROM_ADDRESS, 0xC0000000u};
    const ExpectedWrite putBackBar2{PCI_BASE_ADDRESS_2, 0xE1000000u};
    // The third read of a register is the window's check of its own write, after one read by the
    // opening and one by the window. A write that failed is not undone, so a failing BAR2 write
    // leaves nothing to put back and a failing ROM BAR write puts back BAR2 alone. Where the check
    // fails, the register may have changed and is written back too.
    const Case cases[] = {
        {"BAR2 write fails: nothing to put back", WRITE_CONFIG_DWORD, PCI_BASE_ADDRESS_2, 1, false, {moveBar2}},
        {"BAR2 read back fails", READ_CONFIG_DWORD, PCI_BASE_ADDRESS_2, 3, false, {moveBar2, putBackBar2}},
        {"BAR2 does not take the address", 0, 0, 0, true, {moveBar2, putBackBar2}},
        {"ROM BAR write fails: BAR2 put back", WRITE_CONFIG_DWORD, PCI_ROM_ADDRESS, 1, false,
         {moveBar2, moveRom, putBackBar2}},
        {"ROM BAR read back fails", READ_CONFIG_DWORD, PCI_ROM_ADDRESS, 3, false,
         {moveBar2, moveRom, putBackRom, putBackBar2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        sim::DeviceDescription& card = addExampleCard(0xC0000000u);
        // A mask of 0 leaves BAR2 no writable address bits: the write itself does not fail, yet
        // the register still reads 0xE1000008. The read back is what notices this.
        if (c.bar2ReadOnly) card.barMasks = {{0xFFFE0000u, 0xFF800000u, 0u, 0xFFFFFF00u, 0xFFFC0000u}};
        if (c.function != 0) failCall(c.function, CARD, c.registerNumber, 0x88, c.nth);
        buildAndOpen();
        machine->trace().clear();
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(enableEpromWrite(&record), 0); });
        EXPECT_EQ(output.err, "");
        expectCardWrites(c.writes);
        EXPECT_EQ(cards.epromRestoreFailed, 0);
        EXPECT_EQ(record.windowMoved, 0);
        EXPECT_EQ(record.epromRegion.physicalBase, 0xC0000000u);  // as recorded at the opening
        EXPECT_EQ(bar(PCI_BASE_ADDRESS_2), 0xE1000008u);
        EXPECT_EQ(bar(PCI_ROM_ADDRESS), 0xC0000000u);
        machine->trace().clear();
        EXPECT_EQ(restoreEpromWindow(&record), 1);
        EXPECT_TRUE(machine->trace().events.empty());
    }
}

// Two failures in a row: the ROM BAR's check fails, and so does putting it back. BAR2 is still put
// back. enableEpromWrite itself prints the message of a failed restore and sets
// epromRestoreFailed, so the state is reported even if no restore follows.
TEST_F(EpromWindowTest, AFailedWindowWhoseRegistersCannotBePutBackIsReported) {
    addExampleCard();
    failCall(READ_CONFIG_DWORD, CARD, PCI_ROM_ADDRESS, 0x88, 3);   // the window's read back
    failCall(WRITE_CONFIG_DWORD, CARD, PCI_ROM_ADDRESS, 0x88, 2);  // the ROM BAR's put back
    buildAndOpen();
    const CapturedOutput output = captureOutput([&] { EXPECT_EQ(enableEpromWrite(&record), 0); });
    EXPECT_EQ(output.err,
              "romsmith: could not put back the EPROM window of TARVO/Corvanta Device #0: CFGRomAddr is left decoding "
              "the EPROM at 0xE1000000; reboot before using the card.\n");
    EXPECT_EQ(bar(PCI_BASE_ADDRESS_2), 0xE1000008u);  // BAR2 was put back
    EXPECT_EQ(cards.epromRestoreFailed, 1);
}

}  // namespace
