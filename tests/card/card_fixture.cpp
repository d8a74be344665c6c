/*
 * Lets a test describe a simulated PC, run the card layer on it and check what reached the PCI
 * BIOS. Devices and faults are gathered in the description first; build() then makes and installs
 * a machine from it, and buildAndList() and buildAndOpen() go on to find and open devices. The
 * checks read the machine's trace, so they need a build before them.
 */
#include "card/device_opening.h"
#include "card_fixture.h"

#include <cstdio>

#include "card/chip_table.h"
#include "platform/pci_bios.h"

std::string describe(const ConfigAccess& access) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %s reg %02X value %08X status %02X", access.isWrite() ? "write" : "read",
                  sim::slotText(access.slot).c_str(), access.registerNumber, access.value, access.status);
    return text;
}

void CardTest::SetUp() {
    cards = CardAccess{};
    // A host bridge, as every PC has: never a target of the card layer.
    description.devices.push_back(sim::hostBridgeDescription());
}

void CardTest::TearDown() {
    installed.reset();
    cards = CardAccess{};
}

// The reference is to the element just appended; finish with it before adding another device, as
// growing the list may move its elements.
sim::DeviceDescription& CardTest::addCard(sim::PciSlot slot, std::uint16_t deviceId, std::uint16_t vendorId) {
    description.devices.push_back(sim::cardDescription(slot, vendorId, deviceId));
    return description.devices.back();
}

sim::DeviceDescription& CardTest::addCompanion(sim::PciSlot slot, std::uint32_t base) {
    sim::DeviceDescription companion;
    companion.slot = slot;
    companion.kind = sim::DeviceKind::Companion;
    companion.vendorId = 0x7A7A;
    companion.deviceId = 0x0041;
    companion.classCode = 0x038000;
    companion.bars[0] = base;
    description.devices.push_back(companion);
    return description.devices.back();
}

void CardTest::failCall(std::uint8_t function, sim::PciSlot slot, std::uint8_t registerNumber, std::uint8_t status,
                        std::uint32_t nth) {
    sim::BiosFault fault;
    fault.function = function;
    fault.status = status;
    fault.nth = nth;
    fault.slot = slot;
    fault.registerNumber = registerNumber;
    description.biosFaults.push_back(fault);
}

void CardTest::startOver() {
    installed.reset();
    cards = CardAccess{};
    // Keeps the host bridge alone, which SetUp() put first.
    description.devices.resize(1);
    description.biosFaults.clear();
    description.mappingFaults.clear();
    record = DeviceRecord{};
}

void CardTest::build() {
    // The installation refers to the machine, so it has to go before the assignment below destroys
    // the old one.
    installed.reset();
    machine = std::make_unique<sim::Machine>(description);
    installed = std::make_unique<sim::MachineInstallation>(*machine);
}

void CardTest::buildAndList() {
    build();
    cards.devices = initPciAccess(messagesOr(nullptr));
    // Forgets the accesses made while listing, so that the checks count only what follows,
    // openDevice() in buildAndOpen() included.
    machine->trace().clear();
}

void CardTest::buildAndOpen() {
    buildAndList();
    // A failed ASSERT leaves only this method; the calling test runs on unless it checks for the
    // failure.
    ASSERT_EQ(openDevice(&record, &cards, 0), 1);
}

std::vector<ConfigAccess> CardTest::configAccesses() const {
    std::vector<ConfigAccess> accesses;
    for (const sim::TraceEvent& event : machine->trace().ofKind(sim::TraceKind::BiosCall)) {
        const std::uint8_t function = event.function();
        // PCI BIOS numbers the three config reads directly before the three writes, so one range
        // covers them and the first write function divides them.
        if (function < READ_CONFIG_BYTE || function > WRITE_CONFIG_DWORD) {
            continue;
        }
        const bool write = function >= WRITE_CONFIG_BYTE;
        // A write's value is what the caller passed in ECX, a read's is what came back there.
        // Calls that returned an error status are listed too.
        accesses.push_back({function, sim::PciSlot::fromAddress(static_cast<std::uint16_t>(event.in.ebx)),
                            static_cast<std::uint8_t>(event.in.edi), write ? event.in.ecx : event.out.ecx,
                            event.status()});
    }
    return accesses;
}

std::vector<ConfigAccess> CardTest::configWrites() const {
    std::vector<ConfigAccess> writes;
    for (const ConfigAccess& access : configAccesses()) {
        if (access.isWrite()) {
            writes.push_back(access);
        }
    }
    return writes;
}

void CardTest::expectCardWrites(const std::vector<ExpectedWrite>& expected) const {
    const std::vector<ConfigAccess> writes = configWrites();
    // Stops on a different count, so that expected[i] below stays in range; the order of the
    // writes matters as well.
    ASSERT_EQ(writes.size(), expected.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(describe(writes[i]));
        EXPECT_EQ(writes[i].function, WRITE_CONFIG_DWORD);
        EXPECT_EQ(writes[i].slot, CARD);
        EXPECT_EQ(writes[i].registerNumber, expected[i].registerNumber);
        EXPECT_EQ(writes[i].value, expected[i].value);
    }
}

std::size_t CardTest::mapRequests() const {
    return machine->trace().ofKind(sim::TraceKind::MapRequest).size();
}

void CardTest::expectConfigAccessesOnlyTo(const std::set<sim::PciSlot>& slots) const {
    // Reads count as well as writes, and a trace without config accesses passes.
    for (const ConfigAccess& access : configAccesses()) {
        EXPECT_TRUE(slots.count(access.slot) == 1) << describe(access);
    }
}
