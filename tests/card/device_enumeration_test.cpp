// Finding the PCI BIOS and listing the supported cards in chip table order.
#include <gtest/gtest.h>

#include "card/chip_table.h"
#include "card/device_opening.h"
#include "card_fixture.h"
#include "support/capture.h"

namespace {

using DeviceEnumerationTest = CardTest;

// Picks the device searches out of the BIOS call trace and keeps their order, so calls[0] is the
// first search made.
std::vector<sim::TraceEvent> findCalls(const sim::Machine& machine) {
    std::vector<sim::TraceEvent> calls;
    for (const sim::TraceEvent& event : machine.trace().ofKind(sim::TraceKind::BiosCall)) {
        if (event.function() == FIND_PCI_DEVICE) {
            calls.push_back(event);
        }
    }
    return calls;
}

TEST_F(DeviceEnumerationTest, OneCardIsDeviceZero) {
    addCard(CARD);
    build();
    cards.devices = initPciAccess(messagesOr(nullptr));
    EXPECT_EQ(cards.devices.deviceCount, 1);
    EXPECT_EQ(cards.devices.addresses[0], CARD.address());
    EXPECT_EQ(cards.devices.addresses[1], 0);
    EXPECT_EQ(cards.devices.pciBusCount, 2);  // the virtual PC's last bus is 1
}

TEST_F(DeviceEnumerationTest, TableOrderComesBeforeBusOrder) {
    const sim::PciSlot firstKa{1, 3, 0};
    const sim::PciSlot secondKa{2, 0, 0};
    const sim::PciSlot la{1, 1, 0};  // lowest on the bus, but a later table row
    addCard(secondKa);
    addCard(la, 0x0044);
    addCard(firstKa);
    description.bios.lastBus = 2;
    build();
    cards.devices = initPciAccess(messagesOr(nullptr));
    ASSERT_EQ(cards.devices.deviceCount, 3);
    EXPECT_EQ(cards.devices.addresses[0], firstKa.address());
    EXPECT_EQ(cards.devices.addresses[1], secondKa.address());
    EXPECT_EQ(cards.devices.addresses[2], la.address());
    ASSERT_EQ(openDevice(&record, &cards, 2), 1);
    EXPECT_EQ(record.cardAddress, la.address());
    EXPECT_EQ(record.deviceId, 0x0044);
}

TEST_F(DeviceEnumerationTest, EveryRowIsSearchedUnderItsOwnVendor) {
    addCard({1, 0, 0}, 0x0047);
    addCard({1, 1, 0}, 0x7A42, 0x1B6E);
    addCard({1, 2, 0}, 0x0042, 0x1B6E);  // a KA device ID under the other vendor is no supported card
    build();
    cards.devices = initPciAccess(messagesOr(nullptr));
    ASSERT_EQ(cards.devices.deviceCount, 2);
    EXPECT_EQ(cards.devices.addresses[0], (sim::PciSlot{1, 1, 0}.address()));
    EXPECT_EQ(cards.devices.addresses[1], (sim::PciSlot{1, 0, 0}.address()));
    // Each of the seven rows is searched until its first failure.
    const std::vector<sim::TraceEvent> calls = findCalls(*machine);
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0].in.ecx, 0x0042u);
    EXPECT_EQ(calls[0].in.edx, 0x7A7Au);
    EXPECT_EQ(calls[1].in.ecx, 0x7A42u);
    EXPECT_EQ(calls[1].in.edx, 0x1B6Eu);
    EXPECT_EQ(calls[2].in.esi, 1u);
}

TEST_F(DeviceEnumerationTest, TheListStopsAtSixteenWithoutAskingForMore) {
    for (std::uint8_t device = 0; device < 17; ++device) {
        addCard({1, device, 0});
    }
    build();
    cards.devices = initPciAccess(messagesOr(nullptr));
    EXPECT_EQ(cards.devices.deviceCount, MAX_DEVICES);
    for (int i = 0; i < MAX_DEVICES; ++i) {
        EXPECT_EQ(cards.devices.addresses[i], (sim::PciSlot{1, static_cast<std::uint8_t>(i), 0}.address()));
    }
    const std::vector<sim::TraceEvent> calls = findCalls(*machine);
    ASSERT_EQ(calls.size(), 16u);
    EXPECT_EQ(calls.back().in.esi, 15u);
}

TEST_F(DeviceEnumerationTest, BusCountFollowsTheLastBus) {
    for (int lastBus : {0, 1, 255}) {
        SCOPED_TRACE(lastBus);
        cards = CardAccess{};
        description.bios.lastBus = static_cast<std::uint8_t>(lastBus);
        build();
        cards.devices = initPciAccess(messagesOr(nullptr));
        EXPECT_EQ(cards.devices.pciBusCount, lastBus + 1);
    }
}

TEST_F(DeviceEnumerationTest, ASearchFailingAtIndexZeroEndsOnlyItsRow) {
    addCard({1, 0, 0});
    addCard({1, 1, 0}, 0x0043);
    sim::BiosFault fault;  // the first search, row 1 index 0, fails
    fault.function = FIND_PCI_DEVICE;
    fault.status = 0x81;
    description.biosFaults.push_back(fault);
    build();
    cards.devices = initPciAccess(messagesOr(nullptr));
    ASSERT_EQ(cards.devices.deviceCount, 1);
    EXPECT_EQ(cards.devices.addresses[0], (sim::PciSlot{1, 1, 0}.address()));
}

TEST_F(DeviceEnumerationTest, TheCompanionIsNeverListed) {
    addCard(CARD);
    addCompanion(COMPANION);
    build();
    cards.devices = initPciAccess(messagesOr(nullptr));
    EXPECT_EQ(cards.devices.deviceCount, 1);
    for (const sim::TraceEvent& call : findCalls(*machine)) {
        EXPECT_NE(call.in.ecx, 0x0041u);
    }
}

TEST_F(DeviceEnumerationTest, WithoutPciBiosNothingIsListed) {
    struct Case {
        const char* name;
        bool present;
        std::uint32_t signature;
    };
    addCard(CARD);
    for (const Case& c : {Case{"absent", false, PCI_BIOS_SIGNATURE}, Case{"no signature", true, 0}}) {
        SCOPED_TRACE(c.name);
        cards = CardAccess{};
        description.bios.present = c.present;
        description.bios.signature = c.signature;
        build();
        const CapturedOutput output = captureOutput([&] { cards.devices = initPciAccess(messagesOr(nullptr)); });
        EXPECT_EQ(output.err, "Cannot find PCI BIOS Interface [PCI_FUNC_NOT_SUPPORTED].\n");
        EXPECT_EQ(output.out, "");
        EXPECT_EQ(cards.devices.pciBusCount, 0);
        EXPECT_EQ(cards.devices.deviceCount, 0);
        EXPECT_TRUE(findCalls(*machine).empty());
    }
}

}  // namespace
