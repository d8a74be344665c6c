// The invariants themselves: each one must catch the fault it is there for,
// shown on a fault-free run's record with that fault written into it.
#include <gtest/gtest.h>

#include <functional>

#include "faults/fault_run.h"
#include "faults/invariants.h"

namespace faults {
namespace {

// Each row pairs an edit of a fault-free run's record with the invariant that must catch it. The
// test applies every edit to a fresh copy, so no row sees another's damage. It then looks at the
// first broken invariant only, which ties the expected text to the order of the checks in
// checkInvariants.
struct Tampering {
    const char* fault;
    std::function<void(RunRecord&)> apply;
    const char* caughtBy;  // the start of the broken invariant's text
};

// The result also indexes configBefore and configAfter, which run parallel to slots. A slot absent
// from the machine gives slots.size(), past the end of both, so callers must name a device that is
// present.
std::size_t indexOf(const RunRecord& run, sim::PciSlot slot) {
    return static_cast<std::size_t>(std::find(run.slots.begin(), run.slots.end(), slot) - run.slots.begin());
}

// The last progress mark: the row ends before the host's line on the outcome.
std::size_t lastMark(const RunRecord& r) {
    // Searching backwards from the newline before the last host line skips the letters and full
    // stops of the text after the row. Call it before adding a later host line to the record, or
    // the search starts too late.
    return r.err.find_last_of(".OX", r.err.rfind("\nromsmith: "));
}

TEST(Invariants, EachCatchesItsFault) {
    const RunRecord clean = runCase(normalMachine());
    // An invariant already broken here could be mistaken for the effect of a tampering.
    ASSERT_TRUE(checkInvariants(clean).broken.empty());
    const Tampering tamperings[] = {
        {"an EPROM byte behind the walk changed", [](RunRecord& r) { r.epromAfter[0x9000] ^= 1; },
         "no EPROM byte outside"},
        {"a page marked good that does not hold the image", [](RunRecord& r) { r.epromAfter[3 * 128 + 9] ^= 0x20; },
         "page 3 marked 'O'"},
        {"another device's register changed",
         [](RunRecord& r) { r.configAfter[indexOf(r, {0, 2, 0})][0x14] ^= 0x10; }, "configuration of 00:02.0"},
        {"the ROM decoder left on", [](RunRecord& r) { r.configAfter[indexOf(r, CARD_SLOT)][0x30] |= 1; },
         "card ROM BAR"},
        {"aperture 2 left on aperture 1", [](RunRecord& r) { r.configAfter[indexOf(r, CARD_SLOT)][0x1B] = 0xE0; },
         "card BAR2"},
        {"a message of no one's", [](RunRecord& r) { r.err.insert(0, "Segmentation fault\n"); }, "standard error"},
        {"no FINISHED", [](RunRecord& r) { r.err.resize(r.err.size() - 9); }, "ends with FINISHED"},
        {"a hang", [](RunRecord& r) { r.virtualUs = 60'000'000; }, "within the bound of virtual time"},
        {"a refused window write passed over",
         [](RunRecord& r) {
             // With no successful write of BAR2 left in the trace, checkConfiguration expects the
             // register as found and still passes, so checkWindow is the first to object.
             for (sim::TraceEvent& call : r.biosCalls) {
                 if (call.function() == 0x0D && (call.in.edi & 0xFF) == 0x18) call.out.carry = 1;
             }
         },
         "a failed write of the window's registers"},
        {"programming after the window failed",
         [](RunRecord& r) {
             // Placed after the first line, the message stays clear of the row of marks, which is
             // parsed from the end. Status 1 satisfies the check on a failed window's status,
             // which comes earlier.
             r.err.insert(r.err.find('\n') + 1, "ERROR: Could not access EPROM for writing.\n");
             r.status = 1;
         },
         "nothing is programmed without the window"},
        {"a failed window ending with status 0",
         [](RunRecord& r) { r.err.insert(r.err.rfind("FINISHED"), "ERROR: Could not access EPROM for writing.\n"); },
         "a run whose window or restore failed does not end with status 0"},
        {"a failed restore ending with status 0",
         [](RunRecord& r) {
             r.err.insert(r.err.rfind("FINISHED"), "romsmith: could not put back the EPROM window of TARVO/Corvanta "
                                                   "Device #0: CFGBaseAddr2 is left at 0xE0000000, over aperture 1; "
                                                   "reboot before using the card.\n");
         },
         "a run whose window or restore failed does not end with status 0"},
        {"an EPROM that fails the program's check after a complete walk",
         [](RunRecord& r) {
             // Flipping the same bit in the EPROM and in the intended image keeps page 96 (0x3000
             // / 128) equal to the image. The byte sum moves by one, so it is no longer a multiple
             // of 256.
             r.epromAfter[0x3000] ^= 0x01;
             r.programmedImage[0x3000] ^= 0x01;
         },
         "the EPROM passes the program's check"},
        {"a silent short walk", [](RunRecord& r) { r.err.erase(lastMark(r), 1); }, "a walk that stopped short"},
        {"a bad page reported as success", [](RunRecord& r) { r.err[lastMark(r)] = 'X'; }, "a bad page ends with"},
        {"a bad page without the host's advice",
         [](RunRecord& r) {
             // The error line and status 1 satisfy the earlier checks on a bad page, leaving the
             // missing advice as the first breach.
             r.err[lastMark(r)] = 'X';
             r.err.insert(r.err.rfind("FINISHED"), "Error: ROM write failed\n");
             r.status = 1;
         },
         "the host tells a failed walk"},
        {"a store before the card was named",
         [](RunRecord& r) {
             // The newline goes with the line, so no blank line is left to break the parsing of
             // the marks.
             const std::size_t line = r.err.find("romsmith: writing the AT29C512 EPROM");
             r.err.erase(line, r.err.find('\n', line) + 1 - line);
         },
         "the card is named before the first store"},
        {"a good walk ending with status 1", [](RunRecord& r) { r.status = 1; }, "exit status 0 exactly when"},
        {"a failed write ending with status 0",
         [](RunRecord& r) { r.err.insert(r.err.rfind("FINISHED"), "Error: ROM write failed\n"); }, "exit status 1 after"},
        {"a usage status after a run", [](RunRecord& r) { r.status = 2; }, "a usage error ends before"},
    };
    for (const Tampering& t : tamperings) {
        SCOPED_TRACE(t.fault);
        RunRecord run = clean;
        t.apply(run);
        std::vector<std::string> broken = checkInvariants(run).broken;
        // front() needs an element, so an uncaught tampering ends the test here.
        ASSERT_FALSE(broken.empty());
        // rfind from position 0 tests for a prefix. Later breaches are allowed: status 2 also
        // breaks the rule against usage errors after programming.
        EXPECT_EQ(broken.front().rfind(t.caughtBy, 0), 0u) << broken.front();
    }
}

}  // namespace
}  // namespace faults

namespace faults {
namespace {

// A refused device number is a usage error: status 2, and nothing touched.
TEST(Invariants, HoldForARefusedDeviceNumber) {
    for (const char* option : {"-d9", "-dx", "-d-1"}) {
        SCOPED_TRACE(option);
        const RunRecord run = runCase(normalMachine(), {"-a", option});
        EXPECT_EQ(run.status, 2);
        // The number is refused before even the search for cards.
        EXPECT_TRUE(run.biosCalls.empty());
        const std::vector<std::string> broken = checkInvariants(run).broken;
        // The message is evaluated only on failure, so front() is not called on an empty list.
        EXPECT_TRUE(broken.empty()) << broken.front();
    }
}

}  // namespace
}  // namespace faults
