// The control register operations: one read and one write each where they
// say so, and waits bounded on the host's clock.
#include <gtest/gtest.h>

#include "card/region_mapping.h"
#include "card/register_operations.h"
#include "card_fixture.h"
#include "platform/host.h"
#include "support/capture.h"

namespace {

// Every test starts with one card described but not yet built, so it can still be changed. After
// buildAndOpen the control registers are mapped and record.controlRegs can be used with offsets.
class RegisterOperationsTest : public CardTest {
  protected:
    void SetUp() override {
        // The override hides the base version, which must run first so that the fixture is ready
        // before a card is added.
        CardTest::SetUp();
        addCard(CARD);
    }
    // The device-memory accesses since the trace was last cleared.
    std::vector<sim::TraceEvent> memoryAccesses() const {
        // Filled with copies, so the list stays valid when the trace is cleared later. Map
        // requests and BIOS calls are left out.
        std::vector<sim::TraceEvent> accesses;
        for (const sim::TraceEvent& event : machine->trace().events) {
            if (event.kind == sim::TraceKind::Read32 || event.kind == sim::TraceKind::Write32 ||
                event.kind == sim::TraceKind::Read8 || event.kind == sim::TraceKind::Write8) {
                accesses.push_back(event);
            }
        }
        return accesses;
    }
    // Call it after buildAndOpen, which supplies controlRegs. The clearing at the end keeps this
    // preparing write out of the accesses a test counts.
    void setControlRegister(std::uint32_t offset, std::uint32_t value) {
        hostWrite32(record.controlRegs + offset, value);
        machine->trace().clear();
    }
};

TEST_F(RegisterOperationsTest, SetControlLowBitsReplacesOnlyTheLowFourBits) {
    buildAndOpen();
    setControlRegister(0x1040, 0xABCDEF05u);
    // Only the A of 0x3A may arrive: 0xABCDEF05 without its low four bits is 0xABCDEF00, and with
    // A it becomes 0xABCDEF0A. The 3 and all higher bits of the argument are dropped.
    setControlLowBits(&record, 0xFFFFFF3Au);
    const std::vector<sim::TraceEvent> accesses = memoryAccesses();
    ASSERT_EQ(accesses.size(), 2u);
    EXPECT_EQ(accesses[0].kind, sim::TraceKind::Read32);
    EXPECT_EQ(accesses[0].physical, 0xF4001040u);
    EXPECT_EQ(accesses[1].kind, sim::TraceKind::Write32);
    EXPECT_EQ(accesses[1].physical, 0xF4001040u);
    EXPECT_EQ(accesses[1].value, 0xABCDEF0Au);
    EXPECT_EQ(mapRequests(), 0u);  // mapped by the opening
}

TEST_F(RegisterOperationsTest, SetControlLowBitsMapsFirstAndStopsWhenItCannot) {
    buildAndOpen();
    // Undoes the opening's mapping by hand and moves the base below one megabyte, so the operation
    // has to map again and is refused. record.controlRegs keeps its old value, so the missing
    // accesses come from stopping and not from a lost pointer.
    record.controlRegisters.linearAddress = 0;
    record.controlRegisters.mappedSize = 0;
    record.controlRegisters.physicalBase = 0x000D0000u;
    const CapturedOutput output = captureOutput([&] { setControlLowBits(&record, 1); });
    EXPECT_EQ(output.err, "Cannot map Control Registers for TARVO/Corvanta Device #0.\n");
    EXPECT_TRUE(memoryAccesses().empty());
}

TEST_F(RegisterOperationsTest, AReadyRegisterIsReadOnce) {
    buildAndOpen();
    // All bits but bit 31 are set, so only bit 31 can mean busy; a test for a nonzero register
    // would wait here.
    setControlRegister(0x200, 0x7FFFFFFFu);
    EXPECT_EQ(waitRegisterReady(record.controlRegs + 0x200), 1);
    const std::vector<sim::TraceEvent> accesses = memoryAccesses();
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0].kind, sim::TraceKind::Read32);
    EXPECT_EQ(accesses[0].physical, 0xF4000200u);
}

TEST_F(RegisterOperationsTest, ARegisterThatStaysBusyEndsTheWaitAtItsLimit) {
    buildAndOpen();
    setControlRegister(0x200, 0x80000000u);
    // The machine's own clock, the one the wait is measured on, so the margin of 10 microseconds
    // does not depend on the load of the test computer.
    const std::uint64_t start = machine->nowUs();
    EXPECT_EQ(waitRegisterReady(record.controlRegs + 0x200), 0);
    const std::uint64_t waited = machine->nowUs() - start;
    EXPECT_GE(waited, REGISTER_WAIT_LIMIT_US);
    EXPECT_LT(waited, REGISTER_WAIT_LIMIT_US + 10);
    for (const sim::TraceEvent& access : memoryAccesses()) {
        EXPECT_EQ(access.kind, sim::TraceKind::Read32);  // polling only
    }
}

TEST_F(RegisterOperationsTest, ClearControlRegister0WaitsWritesZeroAndWaitsAgain) {
    buildAndOpen();
    // Bit 31 is clear, so the first wait passes on a single read. The write of 0 leaves it clear,
    // so the second does too: three accesses in all.
    setControlRegister(0, 0x12345678u);
    EXPECT_EQ(clearControlRegister0(&record), 1);
    const std::vector<sim::TraceEvent> accesses = memoryAccesses();
    ASSERT_EQ(accesses.size(), 3u);
    EXPECT_EQ(accesses[0].kind, sim::TraceKind::Read32);
    EXPECT_EQ(accesses[1].kind, sim::TraceKind::Write32);
    EXPECT_EQ(accesses[1].value, 0u);
    EXPECT_EQ(accesses[2].kind, sim::TraceKind::Read32);
    for (const sim::TraceEvent& access : accesses) {
        EXPECT_EQ(access.physical, 0xF4000000u);
    }
    EXPECT_EQ(mapRequests(), 0u);
}

TEST_F(RegisterOperationsTest, ABusyControlRegister0IsNotWritten) {
    buildAndOpen();
    // Bit 31 stays set because nothing changes the register, so the first wait runs out and the
    // function returns 0 before its write.
    setControlRegister(0, 0x80000001u);
    EXPECT_EQ(clearControlRegister0(&record), 0);
    // Without this the loop below would also pass on an empty list, when the register had never
    // been polled.
    EXPECT_FALSE(memoryAccesses().empty());
    for (const sim::TraceEvent& access : memoryAccesses()) {
        EXPECT_EQ(access.kind, sim::TraceKind::Read32);
    }
}

}  // namespace
