// The flash faults over a sector-erase part: the run of the fault tests on a
// card whose part programs bytes and erases 4 KB sectors, with an erase
// that never ends, a byte program that never ends, stuck bits, bits that
// read back wrong and a slow byte program. Every run keeps the invariants;
// a lasting fault fails it with its page marked, a transient one does not.
#include <gtest/gtest.h>

#include <functional>

#include "faults/fault_run.h"
#include "faults/invariants.h"

namespace faults {
namespace {

sim::MachineDescription sectorEraseMachine(const std::function<void(sim::FlashFaults&)>& fault) {
    sim::MachineDescription description = normalMachine();
    EXPECT_TRUE(sim::flashSettingsForPart("SST39SF010A", cardOf(description).flash));
    fault(cardOf(description).flashFaults);
    return description;
}

TEST(SectorEraseFaults, EachFaultKeepsTheInvariantsAndEndsAsItMust) {
    const RunRecord baseline = runCase(sectorEraseMachine([](sim::FlashFaults&) {}));
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    const std::uint32_t stuckAt = 0x1234;
    const std::uint8_t stuckValue = static_cast<std::uint8_t>(~baseline.programmedImage[stuckAt] & 0x01);
    const struct {
        std::string name;
        std::function<void(sim::FlashFaults&)> fault;
        bool lasting;
    } cases[] = {
        {"no fault", [](sim::FlashFaults&) {}, false},
        {"an erase of sector 2 that never ends", [](sim::FlashFaults& f) { f.hangingErase = {true, 2}; }, true},
        {"a byte program in page 3 that never ends", [](sim::FlashFaults& f) { f.hangingWriteCycle = {true, 3}; },
         true},
        {"a bit stuck against the image at 0x1234",
         [&](sim::FlashFaults& f) { f.stuckBits.push_back({stuckAt, 0x01, stuckValue}); }, true},
        {"bytes of page 7 that read back wrong",
         [](sim::FlashFaults& f) {
             f.badReadback = {true, 7};
             f.badReadbackMask = 0x04;
         },
         true},
        {"byte programs in page 5 that take 50 ms",
         [](sim::FlashFaults& f) {
             f.slowWriteCycle = {true, 5};
             f.slowWriteCycleUs = 50000;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunRecord run = runCase(sectorEraseMachine(c.fault));
        const InvariantReport report = checkInvariants(run);
        for (const std::string& what : report.broken) ADD_FAILURE() << "broken: " << what << "\n" << run.err;
        const ProgrammingOutput programming = programmingOutput(run);
        if (c.lasting) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(programming.marks.find('X'), std::string::npos) << run.err;
            EXPECT_TRUE(programming.writeFailed);
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(programming.marks, std::string(WALK_PAGES, 'O'));
        }
        EXPECT_LT(run.virtualUs, 20'000'000u) << "every wait of the walk is bounded";
    }
}

}  // namespace
}  // namespace faults
