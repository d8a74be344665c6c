// The trace: what the program asked of the machine, in order and on time,
// and what inspection leaves out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "seam_fixture.h"
#include "support/capture.h"

using TraceTest = SeamTest;

TEST_F(TraceTest, RecordsEveryHostCallInOrderWithItsTime) {
    const std::uintptr_t rom = openRomWindow();
    hostWrite8(rom + 0x10, 0x5A);
    const std::uint8_t value = hostRead8(rom + 0x10);
    hostMicroseconds();
    const auto& events = machine->trace().events;
    // openRomWindow accounts for the first two events, the BIOS write and the map request. The
    // write, the read and the clock read follow.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, sim::TraceKind::BiosCall);
    EXPECT_EQ(events[0].function(), 0x0D);
    EXPECT_EQ(events[0].status(), 0);
    EXPECT_EQ(events[1].kind, sim::TraceKind::MapRequest);
    EXPECT_EQ(events[1].physical, ROM_WINDOW);
    EXPECT_EQ(events[1].size, 0x10000u);
    EXPECT_EQ(events[2].kind, sim::TraceKind::Write8);
    EXPECT_EQ(events[2].physical, ROM_WINDOW + 0x10);
    EXPECT_EQ(events[2].linear, rom + 0x10);
    EXPECT_EQ(events[2].value, 0x5Au);
    EXPECT_EQ(events[3].kind, sim::TraceKind::Read8);
    EXPECT_EQ(events[3].value, value);
    EXPECT_EQ(events[4].kind, sim::TraceKind::ClockRead);
    const sim::ClockCosts costs;
    // An event carries the time at which its call began. The clock starts at 0, so event 1 is
    // stamped with the cost of event 0, and each later difference is the cost of the call before.
    EXPECT_EQ(events[1].timeNs, costs.biosCallNs);
    EXPECT_EQ(events[2].timeNs, costs.biosCallNs + costs.mapRequestNs);
    EXPECT_EQ(events[3].timeNs - events[2].timeNs, costs.postedWriteNs);
    EXPECT_EQ(events[4].timeNs - events[3].timeNs, costs.memoryReadNs);
}

TEST_F(TraceTest, InspectionCostsNothingAndLeavesNoTrace) {
    const std::uint64_t before = machine->nowNs();
    machine->configDword(CARD_SLOT, 0x10);
    machine->eprom(CARD_SLOT);
    machine->flashCounters(CARD_SLOT);
    // Even this change of a register counts as inspection. The same write made through biosCall
    // would take time and be traced.
    machine->setConfigDword(CARD_SLOT, 0x30, 1);
    machine->devices();
    EXPECT_EQ(machine->nowNs(), before);
    EXPECT_TRUE(machine->trace().events.empty());
}

TEST_F(TraceTest, KeepsItsLimitAndCountsTheRest) {
    sim::MachineDescription description = oneCardMachine();
    // The limit belongs to the description, so the machine has to be started anew.
    description.traceLimit = 3;
    start(description);
    for (int i = 0; i < 5; ++i) {
        hostMicroseconds();
    }
    // Five clock reads against a limit of 3 leave 3 events and a count of 2 dropped. Clearing
    // resets both.
    EXPECT_EQ(machine->trace().events.size(), 3u);
    EXPECT_EQ(machine->trace().dropped, 2u);
    machine->trace().clear();
    EXPECT_TRUE(machine->trace().events.empty());
    EXPECT_EQ(machine->trace().dropped, 0u);
}

TEST_F(TraceTest, WritesOneLinePerEvent) {
    const std::uintptr_t rom = openRomWindow();
    hostRead8(rom);
    std::istringstream file(machine->trace().text());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 3u);
    // Only a part of each line is compared, which leaves the rest, such as the time, free to
    // change.
    EXPECT_NE(lines[0].find("bios    ax=b10d status=00"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("map     phys=f4080000 size=00010000"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("read8   "), std::string::npos) << lines[2];
    // The fixture's card reads 0xFF at ROM offset 0, unlike the card of the default machine.
    EXPECT_NE(lines[2].find("phys=f4080000 value=ff"), std::string::npos) << lines[2];
}
