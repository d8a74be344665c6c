// Opening a listed card: its record, the companion and its bit-17
// correction, the failure messages, and the refusal of unlisted numbers.
#include <gtest/gtest.h>

#include "card/base_read_failure.h"
#include "card/card_hardware.h"
#include "card/chip_table.h"
#include "card/device_opening.h"
#include "card/region_mapping.h"
#include "card_fixture.h"
#include "platform/pci_bios.h"
#include "support/capture.h"

namespace {

using DeviceOpeningTest = CardTest;

TEST_F(DeviceOpeningTest, CardWithoutCompanionIsRecordedAndItsControlRegistersMapped) {
    sim::DeviceDescription& card = addCard(CARD);
    card.bars[1] = 0xE8000008u;
    card.romBar = 0xC0000001u;
    card.command = 0x0001;
    buildAndList();
    const CapturedOutput output = captureOutput([&] { EXPECT_EQ(openDevice(&record, &cards, 0), 1); });
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(record.deviceNumber, 0);
    EXPECT_EQ(record.cardAddress, CARD.address());
    EXPECT_EQ(record.deviceId, 0x0042);
    EXPECT_EQ(record.chipKind, ChipKind::DummyTarget);
    EXPECT_EQ(record.companionPresent, 0);
    EXPECT_EQ(record.windowMoved, 0);

    struct Expected {
        const char* name;
        const MemoryRegion& region;
        std::uint32_t physicalBase;
        std::uint32_t size;
    };
    const Expected regions[] = {
        {"memory0 keeps its type bits", record.memory0, 0xE8000008u, 0x800000},
        {"memory1", record.memory1, 0xE1000008u, 0x800000},
        {"auxiliary", record.auxiliaryRegion, 0xF4020000u, 0x100},
        {"dummy", record.dummyRegion, 0xF4040000u, 0x40000},
        {"EPROM without its enable bit", record.epromRegion, 0xC0000000u, 0x10000},
    };
    for (const Expected& e : regions) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.region.physicalBase, e.physicalBase);
        EXPECT_EQ(e.region.size, e.size);
        EXPECT_EQ(e.region.linearAddress, 0u);
        EXPECT_EQ(e.region.mappedSize, 0u);
    }
    EXPECT_EQ(record.controlRegisters.physicalBase, 0xF4000000u);
    EXPECT_EQ(record.controlRegisters.size, 0x20000u);
    EXPECT_NE(record.controlRegisters.linearAddress, 0u);
    EXPECT_EQ(record.controlRegisters.mappedSize, 0x20000u);
    EXPECT_EQ(record.controlRegs, record.controlRegisters.linearAddress);
    EXPECT_EQ(record.upperControlRegs, record.controlRegs + 0x4000);
    // Memory decoding on, the other Command bits as they were.
    EXPECT_EQ(machine->configWord(CARD, PCI_COMMAND_REGISTER), 0x0003);

    // After the companion search, only the card is touched, in this order.
    const std::vector<ConfigAccess> accesses = configAccesses();
    struct Step {
        std::uint8_t function;
        std::uint8_t registerNumber;
    };
    const Step steps[] = {{READ_CONFIG_WORD, 0x02},  {READ_CONFIG_DWORD, 0x10}, {READ_CONFIG_DWORD, 0x14},
                          {READ_CONFIG_DWORD, 0x18}, {READ_CONFIG_DWORD, 0x1C}, {READ_CONFIG_DWORD, 0x20},
                          {READ_CONFIG_DWORD, 0x30}, {READ_CONFIG_WORD, 0x04},  {WRITE_CONFIG_WORD, 0x04}};
    ASSERT_EQ(accesses.size(), std::size(steps));
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        SCOPED_TRACE(describe(accesses[i]));
        EXPECT_EQ(accesses[i].function, steps[i].function);
        EXPECT_EQ(accesses[i].registerNumber, steps[i].registerNumber);
        EXPECT_EQ(accesses[i].slot, CARD);
    }
    EXPECT_EQ(accesses.back().value, 0x0003u);
    const std::vector<sim::TraceEvent> maps = machine->trace().ofKind(sim::TraceKind::MapRequest);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].physical, 0xF4000000u);
    EXPECT_EQ(maps[0].size, 0x20000u);
}

// The bit-17 correction: card BAR0 C, target range T (BAR4 on kind-2
// chips), companion BAR0 D; what is written to the companion's BAR0.
struct Bit17Case {
    const char* name;
    std::uint32_t card;
    std::uint32_t companion;
    std::uint32_t target;
    bool written;
    std::uint32_t expected;  // the companion's BAR0 afterwards
};

// The expected values follow from bit 17 (0x20000) of the three bases. Where C and D agree on it,
// nothing is written. Otherwise the companion gets T, plus 0x20000 if T's bit 17 differs from C's.
// With C 0xF4000000 and T 0xF5020000 they differ, so 0xF5020000 + 0x20000 = 0xF5040000 is written,
// whose bit 17 is 0 again like C's. With C 0xF4020000 and T 0xF5000000 the result is 0xF5020000.
TEST_F(DeviceOpeningTest, CompanionBit17IsCorrectedTowardsTheTargetRange) {
    const Bit17Case cases[] = {
        {"bit 17 equal: nothing written", 0xF4000000u, 0xF4000000u, 0xF5000000u, false, 0xF4000000u},
        {"moved to the target's base", 0xF4000000u, 0xF4020000u, 0xF5000000u, true, 0xF5000000u},
        {"target's bit 17 differs too: add, carrying into bit 18", 0xF4000000u, 0xF4020000u, 0xF5020000u, true,
         0xF5040000u},
        {"card has bit 17 set", 0xF4020000u, 0xF4000000u, 0xF5000000u, true, 0xF5020000u},
        {"both set: nothing written", 0xF6020000u, 0xF4020000u, 0xF5000000u, false, 0xF4020000u},
    };
    for (const Bit17Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();  // the host bridge
        sim::DeviceDescription& card = addCard(CARD);
        card.bars[0] = c.card;
        card.bars[4] = c.target;
        addCompanion(COMPANION, c.companion);
        buildAndList();
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(openDevice(&record, &cards, 0), 1); });
        EXPECT_EQ(output.err, "");
        EXPECT_EQ(record.companionPresent, 1);
        EXPECT_EQ(record.companionAddress, COMPANION.address());

        std::vector<ConfigAccess> companionWrites;
        for (const ConfigAccess& write : configWrites()) {
            if (write.slot == COMPANION) {
                companionWrites.push_back(write);
            }
        }
        if (c.written) {
            ASSERT_EQ(companionWrites.size(), 1u);
            EXPECT_EQ(companionWrites[0].function, WRITE_CONFIG_DWORD);
            EXPECT_EQ(companionWrites[0].registerNumber, PCI_BASE_ADDRESS_0);
            EXPECT_EQ(companionWrites[0].value, c.expected);
        } else {
            EXPECT_TRUE(companionWrites.empty());
        }
        EXPECT_EQ(machine->configDword(COMPANION, PCI_BASE_ADDRESS_0), c.expected);
        // Recorded as read back after the correction; not mapped.
        EXPECT_EQ(record.companionControlRegisters.physicalBase, c.expected);
        EXPECT_EQ(record.companionControlRegisters.size, 0x20000u);
        EXPECT_EQ(record.companionControlRegisters.linearAddress, 0u);
        EXPECT_EQ(record.companionControlRegisters.mappedSize, 0u);
        // The opening turns on memory decoding for the card, not for the companion.
        EXPECT_EQ(machine->configWord(COMPANION, PCI_COMMAND_REGISTER) & PCI_COMMAND_MEMORY_ENABLE, 0);
        expectConfigAccessesOnlyTo({CARD, COMPANION});
    }
}

TEST_F(DeviceOpeningTest, CompanionOnAnotherFunctionOfTheCardIsAccepted) {
    addCard({1, 4, 2});
    addCompanion({1, 4, 6});
    build();
    cards.devices = initPciAccess(messagesOr(nullptr));
    ASSERT_EQ(openDevice(&record, &cards, 0), 1);
    EXPECT_EQ(record.companionPresent, 1);
    EXPECT_EQ(record.companionAddress, (sim::PciSlot{1, 4, 6}.address()));
}

// One companion differs from the card in its device number, the other in its bus. Both have the
// wrong bit 17, so one taken by mistake would show as a changed BAR0 as well as in the record.
TEST_F(DeviceOpeningTest, CompanionAtAnotherDeviceOrBusIsIgnored) {
    for (const sim::PciSlot companion : {sim::PciSlot{1, 1, 0}, sim::PciSlot{0, 0, 1}}) {
        SCOPED_TRACE(sim::slotText(companion));
        startOver();
        addCard(CARD);
        addCompanion(companion, 0xF4020000u);  // bit 17 would need correcting
        buildAndList();
        ASSERT_EQ(openDevice(&record, &cards, 0), 1);
        EXPECT_EQ(record.companionPresent, 0);
        expectConfigAccessesOnlyTo({CARD});
        EXPECT_EQ(machine->configDword(companion, PCI_BASE_ADDRESS_0), 0xF4020000u);
    }
}

// Two cards on buses 1 and 2, each of a chip that may come first in the chip
// list; which of them carry a companion (at function 1 of their own slot, bit
// 17 wrong) and which device number is opened. The opened card's own
// companion is taken whatever its index among the companions, and nothing of
// the other slot is read or written.
TEST_F(DeviceOpeningTest, TheCardsOwnCompanionIsTakenWhateverItsIndex) {
    // slots[i], companions[i], deviceIds[i] and companionBeside[i] speak of the same card, with i
    // = 0 on bus 1 and i = 1 on bus 2.
    const sim::PciSlot slots[] = {CARD, {2, 0, 0}};
    const sim::PciSlot companions[] = {COMPANION, {2, 0, 1}};
    struct Case {
        const char* name;
        std::uint16_t deviceIds[2];  // 0x0042 is listed before 0x0044
        bool companionBeside[2];
        std::int32_t deviceNumber;
        std::size_t opened;  // which of the two cards that number names
    };
    // In the first case the bus 2 card has ID 0x0042 and so becomes device 0, while the companions
    // are found in bus order: index 0 is the one on bus 1 and must be passed over, index 1 is the
    // right one. Using the device number as the companion's index would pick the wrong one here.
    const Case cases[] = {
        {"device 0 on bus 2: its companion is the second found", {0x0044, 0x0042}, {true, true}, 0, 1},
        {"device 1 on bus 1: its companion is the first found", {0x0044, 0x0042}, {true, true}, 1, 0},
        {"both, in bus order, the second opened", {0x0042, 0x0042}, {true, true}, 1, 1},
        {"only the second has one: found at index 0", {0x0042, 0x0042}, {false, true}, 1, 1},
        {"only the first has one: the second card has none", {0x0042, 0x0042}, {true, false}, 1, 1},
        {"only the second has one: the first card has none", {0x0042, 0x0042}, {false, true}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        description.bios.lastBus = 2;
        for (int i = 0; i < 2; ++i) {
            addCard(slots[i], c.deviceIds[i]);
            // This base makes a correction necessary, so a companion that is used is also written,
            // and one that is left alone keeps the value.
            if (c.companionBeside[i]) addCompanion(companions[i], 0xF4020000u);
        }
        buildAndList();
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(openDevice(&record, &cards, c.deviceNumber), 1); });
        EXPECT_EQ(output.err, "");
        const sim::PciSlot card = slots[c.opened];
        EXPECT_EQ(record.cardAddress, card.address());
        EXPECT_EQ(record.companionPresent, c.companionBeside[c.opened] ? 1 : 0);
        if (c.companionBeside[c.opened]) {
            EXPECT_EQ(record.companionAddress, companions[c.opened].address());
            // Corrected onto the card's dummy range (BAR4 0xF4040000).
            EXPECT_EQ(machine->configDword(companions[c.opened], PCI_BASE_ADDRESS_0), 0xF4040000u);
            expectConfigAccessesOnlyTo({card, companions[c.opened]});
        } else {
            expectConfigAccessesOnlyTo({card});
        }
        // With two cards, 1 - opened is the one not opened; its companion has to keep the
        // uncorrected base.
        const std::size_t other = 1 - c.opened;
        if (c.companionBeside[other]) {
            EXPECT_EQ(machine->configDword(companions[other], PCI_BASE_ADDRESS_0), 0xF4020000u);
        }
    }
}

// The one companion is found at index 0 and does not match the card, so the search goes on to
// index 1, which is not found and ends it. The opening then continues without a companion instead
// of failing.
TEST_F(DeviceOpeningTest, TheCompanionSearchEndsAtTheFirstIndexNotFound) {
    const sim::PciSlot card1{1, 1, 0};
    addCard(CARD);
    addCard(card1);
    addCompanion({1, 2, 1});  // on a slot of its own: no card's companion
    buildAndList();
    ASSERT_EQ(openDevice(&record, &cards, 1), 1);
    EXPECT_EQ(record.companionPresent, 0);
    std::vector<std::uint32_t> indexes;
    for (const sim::TraceEvent& call : machine->trace().ofKind(sim::TraceKind::BiosCall)) {
        if (call.function() == FIND_PCI_DEVICE) {
            EXPECT_EQ(call.in.ecx & 0xFFFF, 0x0041u);
            EXPECT_EQ(call.in.edx & 0xFFFF, 0x7A7Au);
            indexes.push_back(call.in.esi & 0xFFFF);
        }
    }
    EXPECT_EQ(indexes, (std::vector<std::uint32_t>{0, 1}));
    expectConfigAccessesOnlyTo({card1});
}

TEST_F(DeviceOpeningTest, ChipKindComesFromTheDeviceIdAlone) {
    struct Case {
        const char* name;
        std::uint16_t deviceId;
        ChipKind expectedKind;
    };
    const Case cases[] = {{"listed", 0x0046, ChipKind::DummyTarget}, {"no table row", 0x0099, ChipKind::Unlisted}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        addCard(CARD);
        buildAndList();
        // The card found as a KA now answers with another device ID.
        machine->setConfigWord(CARD, PCI_DEVICE_ID_REGISTER, c.deviceId);
        ASSERT_EQ(openDevice(&record, &cards, 0), 1);
        EXPECT_EQ(record.deviceId, c.deviceId);
        EXPECT_EQ(record.chipKind, c.expectedKind);
    }
}

// A failing configuration call, and what the opening prints for it.
struct OpeningFailureCase {
    const char* name;
    std::uint8_t function;
    bool onCompanion;
    std::uint8_t registerNumber;
    std::uint8_t status;
    // Which of the matching calls fails, counted from 1. The card's BAR0 is read first for the
    // correction and again for the record, so 1 and 2 give different messages for the same
    // register.
    std::uint32_t nth;
    const char* message;
};

// Each row breaks one call and checks the message, that nothing was mapped, and where the access
// trace ends. The companion is present in each case, since without it the correction and its
// message are not reached.
TEST_F(DeviceOpeningTest, EachFailedCallEndsTheOpeningWithItsMessage) {
    const OpeningFailureCase cases[] = {
        {"device ID", READ_CONFIG_WORD, false, 0x02, 0x87, 1, "Cannot Read PCI Device ID : PCI_BAD_REGISTER_NUMBER\n"},
        {"bit 17: card BAR0", READ_CONFIG_DWORD, false, 0x10, 0x81, 1,
         "Cannot correct Orbel bit 17 problem[PCI_FUNC_NOT_SUPPORTED].\n"},
        {"bit 17: target BAR4", READ_CONFIG_DWORD, false, 0x20, 0x86, 1,
         "Cannot correct Orbel bit 17 problem[PCI_DEVICE_NOT_FOUND].\n"},
        {"bit 17: companion BAR0", READ_CONFIG_DWORD, true, 0x10, 0x83, 1,
         "Cannot correct Orbel bit 17 problem[PCI_BAD_VENDOR_ID].\n"},
        {"bit 17: the write", WRITE_CONFIG_DWORD, true, 0x10, 0x87, 1,
         "Cannot correct Orbel bit 17 problem[PCI_BAD_REGISTER_NUMBER].\n"},
        {"companion BAR0 read again", READ_CONFIG_DWORD, true, 0x10, 0x86, 2,
         "Cannot read TARVO/Corvanta CFGBaseAddr0 [PCI_DEVICE_NOT_FOUND].\n"},
        {"BAR0", READ_CONFIG_DWORD, false, 0x10, 0x87, 2,
         "Cannot read TARVO/Corvanta CFGBaseAddr0 [PCI_BAD_REGISTER_NUMBER].\n"},
        {"BAR1", READ_CONFIG_DWORD, false, 0x14, 0x87, 1,
         "Cannot read TARVO/Corvanta CFGBaseAddr1 [PCI_BAD_REGISTER_NUMBER].\n"},
        {"BAR2", READ_CONFIG_DWORD, false, 0x18, 0x81, 1,
         "Cannot read TARVO/Corvanta CFGBaseAddr2 [PCI_FUNC_NOT_SUPPORTED].\n"},
        {"BAR3", READ_CONFIG_DWORD, false, 0x1C, 0x86, 1,
         "Cannot read TARVO/Corvanta CFGBaseAddr3 [PCI_DEVICE_NOT_FOUND].\n"},
        {"BAR4", READ_CONFIG_DWORD, false, 0x20, 0x42, 2,
         "Cannot read TARVO/Corvanta CFGBaseAddr4 [PCI_UNKNOWN_ERROR].\n"},
        {"ROM BAR", READ_CONFIG_DWORD, false, 0x30, 0x87, 1, "Cannot read Corvanta CFGRomAddr [PCI_BAD_REGISTER_NUMBER].\n"},
        {"Command read", READ_CONFIG_WORD, false, 0x04, 0x87, 1, "Cannot set Corvanta PCI Command Register\n"},
        {"Command write", WRITE_CONFIG_WORD, false, 0x04, 0x87, 1, "Cannot set Corvanta PCI Command Register\n"},
    };
    for (const OpeningFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        addCard(CARD);
        addCompanion(COMPANION, 0xF4020000u);  // needs the correction: its write is made
        failCall(c.function, c.onCompanion ? COMPANION : CARD, c.registerNumber, c.status, c.nth);
        buildAndList();
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(openDevice(&record, &cards, 0), 0); });
        EXPECT_EQ(output.err, c.message);
        EXPECT_EQ(output.out, "");
        // The mapping comes after the last configuration access, so a failure in one of these
        // calls leaves it unrequested.
        EXPECT_EQ(mapRequests(), 0u);
        // Nothing follows the failing call, except the rest of the
        // correction's three reads (accesses 1 to 3), which are all made.
        const std::vector<ConfigAccess> accesses = configAccesses();
        // Index of the first access with a non-zero status, which is the failure set up above. The
        // assertion after the loop catches a case whose failure never happened.
        std::size_t failed = 0;
        while (failed < accesses.size() && accesses[failed].status == 0) {
            ++failed;
        }
        ASSERT_LT(failed, accesses.size());
        // Access 0 reads the device ID, 1 to 3 are the correction's reads and 4 is its write. A
        // failure at access 1 therefore still expects a last index of 3, while a failed write at 4
        // expects 4.
        const bool inCorrectionReads = failed >= 1 && failed <= 3 && c.function == READ_CONFIG_DWORD;
        const std::size_t lastAccess = inCorrectionReads ? 3 : failed;
        EXPECT_EQ(accesses.size() - 1, lastAccess) << describe(accesses.back());
        expectConfigAccessesOnlyTo({CARD, COMPANION});
    }
}

// The statuses of the correction's reads are combined before they are named, so the message can
// name one that no call returned. No write may follow, since the new base would rest on a failed
// read.
TEST_F(DeviceOpeningTest, BitSeventeenMessageNamesTheStatusesOrTogether) {
    addCard(CARD);
    addCompanion(COMPANION, 0xF4020000u);
    failCall(READ_CONFIG_DWORD, CARD, 0x10, 0x81);
    failCall(READ_CONFIG_DWORD, COMPANION, 0x10, 0x06);
    buildAndList();
    const CapturedOutput output = captureOutput([&] { EXPECT_EQ(openDevice(&record, &cards, 0), 0); });
    EXPECT_EQ(output.err, "Cannot correct Orbel bit 17 problem[PCI_BAD_REGISTER_NUMBER].\n");  // 0x81 | 0x06
    EXPECT_TRUE(configWrites().empty());
}

// A base of 0x000E0000 lies under 0x100000 and is turned down before the host is asked, so no
// mapping request appears; in the other case one request is made and refused. Both print the same
// message and leave the address and mapped size 0, as in a region that was never mapped.
TEST_F(DeviceOpeningTest, ControlRegistersThatCannotBeMappedFailTheOpening) {
    struct Case {
        const char* name;
        std::uint32_t controlBase;
        bool hostRefuses;
        std::size_t mapRequests;
    };
    const Case cases[] = {{"below 1 MB", 0x000E0000u, false, 0}, {"host refuses", 0xF4000000u, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        addCard(CARD).bars[0] = c.controlBase;
        if (c.hostRefuses) {
            description.mappingFaults.push_back(sim::MappingFault{});
        }
        buildAndList();
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(openDevice(&record, &cards, 0), 0); });
        EXPECT_EQ(output.err, "Cannot map Control Registers for TARVO/Corvanta Device #0.\n");
        EXPECT_EQ(mapRequests(), c.mapRequests);
        EXPECT_EQ(record.controlRegisters.linearAddress, 0u);
        EXPECT_EQ(record.controlRegisters.mappedSize, 0u);
    }
}

// Two cards make 0 and 1 the valid numbers; the companion does not count. 2 is the first past the
// list, 16 the first past its capacity, and -1 would pass a check made only against the upper
// limit.
TEST_F(DeviceOpeningTest, AnUnlistedDeviceNumberIsRefusedBeforeAnyConfigurationAccess) {
    addCard(CARD);
    addCompanion(COMPANION);
    addCard({1, 1, 0});
    struct Case {
        std::int32_t deviceNumber;
        const char* message;
    };
    const Case cases[] = {
        {2, "No TARVO/Corvanta Device #2: 2 supported card(s) found.\n"},
        {7, "No TARVO/Corvanta Device #7: 2 supported card(s) found.\n"},
        {16, "No TARVO/Corvanta Device #16: 2 supported card(s) found.\n"},
        {-1, "No TARVO/Corvanta Device #-1: 2 supported card(s) found.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceNumber);
        cards = CardAccess{};
        buildAndList();
        const DeviceRecord before = record;
        const CapturedOutput output = captureOutput([&] { EXPECT_EQ(openDevice(&record, &cards, c.deviceNumber), 0); });
        EXPECT_EQ(output.err, c.message);
        // Not even the companion search has run. The empty trace also shows that buildAndList
        // drops the calls made while listing.
        EXPECT_TRUE(machine->trace().events.empty());
        EXPECT_EQ(record.cardAddress, before.cardAddress);
    }
}

// The card layer writes to the sink of the run's CardAccess, also from deep
// in the opening (the PCI BIOS search it makes again), and past it to nothing.
TEST_F(DeviceOpeningTest, TheCardsMessagesGoToTheSinkOfTheirAccess) {
    addCard(CARD);
    description.bios.present = false;
    build();
    CapturingSink sink;
    cards.messages = &sink;
    const CapturedOutput streams = captureOutput([&] {
        EXPECT_EQ(openDevice(&record, &cards, 0), 0);
        EXPECT_EQ(reportBaseReadFailure(messagesOf(cards), 3, 0x86), 0);
    });
    EXPECT_EQ(sink.err, "Cannot find PCI BIOS Interface [PCI_FUNC_NOT_SUPPORTED].\n"
                        "No TARVO/Corvanta Device #0: 0 supported card(s) found.\n"
                        "Cannot read TARVO/Corvanta CFGBaseAddr3 [PCI_DEVICE_NOT_FOUND].\n");
    EXPECT_EQ(streams.out + streams.err, "") << "nothing past the sink";
}

// Unused list entries hold 0, which is also the location of bus 0, device 0, function 0. The count
// therefore has to be checked before the entry is used.
TEST_F(DeviceOpeningTest, WithoutCardsEveryNumberIsRefused) {
    buildAndList();
    const CapturedOutput output = captureOutput([&] { EXPECT_EQ(openDevice(&record, &cards, 0), 0); });
    EXPECT_EQ(output.err, "No TARVO/Corvanta Device #0: 0 supported card(s) found.\n");
    EXPECT_TRUE(machine->trace().events.empty());  // location 0, the host bridge, is not touched
}

TEST_F(DeviceOpeningTest, WithoutPciBiosTheOpeningTriesTheInitialisationAgain) {
    addCard(CARD);
    description.bios.present = false;
    build();
    const CapturedOutput output = captureOutput([&] {
        cards.devices = initPciAccess(messagesOr(nullptr));
        EXPECT_EQ(openDevice(&record, &cards, 0), 0);
    });
    EXPECT_EQ(output.err,
              "Cannot find PCI BIOS Interface [PCI_FUNC_NOT_SUPPORTED].\n"
              "Cannot find PCI BIOS Interface [PCI_FUNC_NOT_SUPPORTED].\n"
              "No TARVO/Corvanta Device #0: 0 supported card(s) found.\n");
    EXPECT_TRUE(configAccesses().empty());
}

// Calls build and not buildAndList, so the list is still blank when openDevice is called and has
// to be filled by it.
TEST_F(DeviceOpeningTest, AnOpeningBeforeTheListInitialisesItFirst) {
    addCard(CARD);
    build();
    ASSERT_EQ(openDevice(&record, &cards, 0), 1);
    EXPECT_EQ(cards.devices.deviceCount, 1);
    EXPECT_EQ(record.cardAddress, CARD.address());
}

// A region that is already mapped makes the call return 1 without a request. The marker 0x1234
// shows that the addresses derived from the mapping are left alone too, so the call cannot be used
// to refresh them.
TEST_F(DeviceOpeningTest, MappingControlRegistersAgainChangesNothing) {
    addCard(CARD);
    buildAndOpen();
    const std::uintptr_t controlRegs = record.controlRegs;
    record.upperControlRegs = 0x1234;  // not refreshed by a second call
    machine->trace().clear();
    EXPECT_EQ(mapControlRegisters(&record), 1);
    EXPECT_EQ(mapRequests(), 0u);
    EXPECT_EQ(record.controlRegs, controlRegs);
    EXPECT_EQ(record.upperControlRegs, 0x1234u);
}

TEST_F(DeviceOpeningTest, ReportBaseReadFailureNamesTheRegisterAndStatus) {
    const CapturedOutput output = captureOutput([] { EXPECT_EQ(reportBaseReadFailure(messagesOr(nullptr), 3, 0x86), 0); });
    EXPECT_EQ(output.err, "Cannot read TARVO/Corvanta CFGBaseAddr3 [PCI_DEVICE_NOT_FOUND].\n");
}

}  // namespace
