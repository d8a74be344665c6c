// The fault matrix: a fault-free run is recorded first; then every PCI BIOS
// call it made fails in turn (with the status a BIOS gives for that
// function), every mapping request it made is refused in turn, and each flash
// fault of the virtual PC is applied to its pages. Every case is judged by the
// invariants alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <tuple>

#include "eprom/page_programming.h"
#include "eprom/part_identification.h"
#include "faults/fault_run.h"
#include "faults/invariants.h"
#include "platform/pci_bios.h"

namespace faults {
namespace {

// The status a PCI BIOS gives when the function fails.
PciStatus realisticStatus(std::uint8_t function) {
    switch (function) {
        case PCI_BIOS_PRESENT: return PCI_FUNC_NOT_SUPPORTED;
        case FIND_PCI_DEVICE: return PCI_DEVICE_NOT_FOUND;
        default: return PCI_BAD_REGISTER_NUMBER;
    }
}

std::vector<FaultCase> biosCallCases(const RunRecord& baseline) {
    std::vector<FaultCase> cases;
    std::map<std::uint8_t, std::uint32_t> seen;
    for (std::size_t k = 0; k < baseline.biosCalls.size(); ++k) {
        std::uint8_t function = baseline.biosCalls[k].function();
        sim::BiosFault fault;
        fault.function = function;
        fault.status = static_cast<std::uint8_t>(realisticStatus(function));
        fault.nth = ++seen[function];
        FaultCase c{"PCI BIOS call " + std::to_string(k + 1) + " (function " + std::to_string(function) + ", call " +
                        std::to_string(fault.nth) + ") fails with " + pciStatusName(fault.status),
                    normalMachine()};
        c.machine.biosFaults.push_back(fault);
        cases.push_back(c);
    }
    FaultCase absent{"no PCI BIOS", normalMachine()};
    absent.machine.bios.present = false;
    cases.push_back(absent);
    FaultCase unsigned_{"a PCI BIOS without the signature", normalMachine()};
    unsigned_.machine.bios.signature = 0x20202020;
    cases.push_back(unsigned_);
    return cases;
}

std::vector<FaultCase> mappingCases(const RunRecord& baseline) {
    std::vector<FaultCase> cases;
    for (std::size_t j = 0; j < baseline.mapRequests.size(); ++j) {
        FaultCase c{"mapping request " + std::to_string(j + 1) + " refused", normalMachine()};
        c.machine.mappingFaults.push_back(sim::MappingFault{std::nullopt, static_cast<std::uint32_t>(j + 1)});
        cases.push_back(c);
    }
    FaultCase all{"every mapping refused", normalMachine()};
    all.machine.mappingFaults.push_back(sim::MappingFault{std::nullopt, 0});
    cases.push_back(all);
    return cases;
}

// The number of the EPROM store (from 1) that loads byte `byte` of page
// `page`, or its command byte `byte` - 3 < 0, on a walk that writes every page.
std::uint64_t storeNumber(std::uint32_t page, int byte) {
    return PRODUCT_ID_PROBE_STORES + page * (3 + 128) + 3 + static_cast<std::uint64_t>(byte) + 1;
}

std::vector<FaultCase> flashCases(const RunRecord& baseline, sim::PciSlot card) {
    constexpr int LAST = static_cast<int>(WALK_PAGES) - 1;
    std::vector<FaultCase> cases;
    auto add = [&](const std::string& name, Ending ending, auto apply, int retried = -1) {
        FaultCase c{name, normalMachine(), ending, retried};
        apply(deviceAt(c.machine, card).flashFaults, baseline);
        cases.push_back(c);
    };
    for (int page : {0, 3, LAST}) {
        add("a stuck bit against the image in page " + std::to_string(page), Ending::BadPage,
            [page](sim::FlashFaults& f, const RunRecord& b) {
            std::uint32_t offset = static_cast<std::uint32_t>(page) * 128 + 77;
            f.stuckBits.push_back({offset, 0x04, static_cast<std::uint8_t>(~b.programmedImage[offset] & 0x04)});
        });
    }
    add("a stuck bit that agrees with the image", Ending::AllWritten, [](sim::FlashFaults& f, const RunRecord& b) {
        f.stuckBits.push_back({300, 0x10, static_cast<std::uint8_t>(b.programmedImage[300] & 0x10)});
    });
    add("a stuck bit in the BIOS in place, outside the image's pages", Ending::AllWritten,
        [](sim::FlashFaults& f, const RunRecord& b) {
        f.stuckBits.push_back({0x6000, 0x80, static_cast<std::uint8_t>(~b.epromBefore[0x6000] & 0x80)});
    });
    for (int page : {0, 17, LAST, -1}) {
        std::string which = page < 0 ? "every page" : "page " + std::to_string(page);
        add("the write cycle of " + which + " never ends", Ending::BadPage, [page](sim::FlashFaults& f, const RunRecord&) {
            f.hangingWriteCycle = {true, page};
        });
        add("bad read-back in " + which, Ending::BadPage, [page](sim::FlashFaults& f, const RunRecord&) {
            f.badReadback = {true, page};
            f.badReadbackMask = 0x41;
        });
    }
    for (std::uint32_t us : {30000u, 90000u, 250000u}) {
        // Beyond the polling limit the cycle counts as one that never ends.
        const Ending ending = std::uint64_t{us} < DATA_POLLING_LIMIT_US ? Ending::AllWritten : Ending::BadPage;
        add("a slow write cycle of " + std::to_string(us) + " us in page 5", ending, [us](sim::FlashFaults& f, const RunRecord&) {
            f.slowWriteCycle = {true, 5};
            f.slowWriteCycleUs = us;
        });
    }
    add("a slow write cycle in every page", Ending::AllWritten, [](sim::FlashFaults& f, const RunRecord&) {
        f.slowWriteCycle = {true, -1};
        f.slowWriteCycleUs = 40000;
    });
    // Transient: one stall, once. A load it cuts short is written again, so
    // every page ends right; the command cycles and the time before them have
    // no byte-load limit, so a stall there cuts nothing.
    const std::tuple<const char*, std::uint64_t, int> stalls[] = {
        {"a bus stall in the middle of page 2's load", storeNumber(2, 63), 1},
        {"a bus stall before the last byte of the last page", storeNumber(LAST, 127), 1},
        {"a bus stall inside the command sequence of page 5", storeNumber(5, -2), 0},
        {"a bus stall before the commands of page 7", storeNumber(7, -3), 0},
    };
    for (const auto& [name, store, retried] : stalls) {
        std::uint64_t before = store;
        add(name, Ending::AllWritten, [before](sim::FlashFaults& f, const RunRecord&) { f.stalls.push_back({before, 1000}); },
            retried);
    }
    return cases;
}

// The EPROM window's registers: writes the card refuses on every try, and a
// BAR2 that takes no address at all.
std::vector<FaultCase> windowCases(sim::PciSlot card) {
    constexpr std::uint8_t WRITE_CONFIG_DWORD = 0x0D;
    constexpr std::uint8_t BAR2 = 0x18;
    constexpr std::uint8_t ROM_BAR = 0x30;
    std::vector<FaultCase> cases;
    auto failingWrites = [&](const std::string& name, std::vector<std::uint8_t> registers, std::uint32_t nth) {
        FaultCase c{name, normalMachine()};
        for (std::uint8_t registerNumber : registers) {
            sim::BiosFault fault;
            fault.function = WRITE_CONFIG_DWORD;
            fault.status = 0x88;
            fault.nth = nth;
            fault.slot = card;
            fault.registerNumber = registerNumber;
            c.machine.biosFaults.push_back(fault);
        }
        cases.push_back(c);
    };
    failingWrites("every write of BAR2 and the ROM BAR fails", {BAR2, ROM_BAR}, 0);
    failingWrites("every write of BAR2 fails", {BAR2}, 0);
    failingWrites("every write of the ROM BAR fails", {ROM_BAR}, 0);
    failingWrites("the restore's writes fail", {BAR2, ROM_BAR}, 2);
    FaultCase readOnly{"BAR2 takes no address", normalMachine()};
    deviceAt(readOnly.machine, card).barMasks = {{0xFFFE0000u, 0xFF800000u, 0u, 0xFFFFFF00u, 0xFFFC0000u}};
    cases.push_back(readOnly);
    return cases;
}

// What a transient or a lasting fault must end with, beyond the invariants.
void checkEnding(const FaultCase& c, const RunRecord& run) {
    if (c.ending == Ending::Any) return;
    SCOPED_TRACE(c.name);
    const ProgrammingOutput programming = programmingOutput(run);
    if (c.ending == Ending::AllWritten) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(programming.marks, std::string(WALK_PAGES, 'O'));
        EXPECT_FALSE(programming.writeFailed);
        if (c.pagesRetried >= 0) {
            EXPECT_EQ(run.pagesRetried, static_cast<std::uint32_t>(c.pagesRetried));
            std::string retried = "(";
            retried += std::to_string(c.pagesRetried);
            retried += " retried)";
            EXPECT_NE(run.err.find(retried), std::string::npos) << run.err;
        }
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(programming.marks.find('X'), std::string::npos) << run.err;
        EXPECT_TRUE(programming.writeFailed);
    }
}

class FaultMatrix : public testing::TestWithParam<const Scenario*> {
  protected:
    const Scenario& scenario() const { return *GetParam(); }

    // The fault-free run of the scenario, recorded once.
    const RunRecord& baseline() const {
        static std::map<const Scenario*, RunRecord> runs;
        auto found = runs.find(GetParam());
        if (found == runs.end()) found = runs.emplace(GetParam(), runScenario(scenario(), normalMachine())).first;
        return found->second;
    }

    // Runs every case and checks its invariants; prints the size of the matrix.
    void runMatrix(const char* part, const std::vector<FaultCase>& cases) const {
        int checked = 0;
        int broken = 0;
        for (const FaultCase& c : cases) {
            RunRecord run = runScenario(scenario(), c.machine);
            InvariantReport report = checkInvariants(run);
            checked += report.checked;
            broken += static_cast<int>(report.broken.size());
            for (const std::string& what : report.broken) {
                ADD_FAILURE() << c.name << ": broken: " << what << "\n--- stdout\n" << run.out << "--- stderr\n" << run.err;
            }
            checkEnding(c, run);
        }
        std::printf("fault matrix, %s, %s: %zu cases, %d invariants checked, %d broken\n", scenario().name.c_str(), part,
                    cases.size(), checked, broken);
    }
};

TEST_P(FaultMatrix, FaultFreeRunWritesThePersonalisedImage) {
    const RunRecord& run = baseline();
    InvariantReport report = checkInvariants(run);
    EXPECT_TRUE(report.broken.empty()) << report.broken.front();
    ProgrammingOutput programming = programmingOutput(run);
    EXPECT_EQ(programming.marks, std::string(WALK_PAGES, 'O'));
    EXPECT_EQ(programming.sectorReports, 0);
    EXPECT_FALSE(programming.writeFailed);
    // The image in the card's EPROM: the card's own PCI IDs, the board's own
    // subsystem IDs, the new version and a checksum that holds over the
    // first 32 KB, which the short image was extended to.
    bool first = scenario().card == CARD_SLOT;
    const std::vector<std::uint8_t>& before = first ? run.epromBefore : run.otherEpromBefore;
    const std::vector<std::uint8_t>& eprom = first ? run.epromAfter : run.otherEpromAfter;
    const ConfigSpace& config = run.configBefore[static_cast<std::size_t>(
        std::find(run.slots.begin(), run.slots.end(), scenario().card) - run.slots.begin())];
    EXPECT_EQ(eprom[0x84], config[0]);
    EXPECT_EQ(eprom[0x85], config[1]);
    EXPECT_EQ(eprom[0x86], config[2]);
    EXPECT_EQ(eprom[0x87], config[3]);
    EXPECT_EQ(eprom[0x36], before[0x36]);
    EXPECT_EQ(eprom[7], scenario().image[7]);
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < 0x8000; ++i) sum = static_cast<std::uint8_t>(sum + eprom[i]);
    EXPECT_EQ(sum, 0);
    // The trace the matrix is generated from.
    EXPECT_GT(run.biosCalls.size(), 15u);
    EXPECT_GE(run.mapRequests.size(), 2u);
}

TEST_P(FaultMatrix, EveryPciBiosCallFailsInTurn) {
    runMatrix("PCI BIOS", biosCallCases(baseline()));
}

TEST_P(FaultMatrix, EveryMappingIsRefusedInTurn) {
    runMatrix("mapping", mappingCases(baseline()));
}

TEST_P(FaultMatrix, EachWindowFault) {
    runMatrix("window", windowCases(scenario().card));
}

TEST_P(FaultMatrix, EachFlashFault) {
    runMatrix("flash", flashCases(baseline(), scenario().card));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultMatrix, testing::Values(&firstCardScenario(), &secondCardScenario()),
                         [](const testing::TestParamInfo<const Scenario*>& info) {
                             return info.param->card == CARD_SLOT ? "FirstCardWithCompanion" : "SecondCardAlone";
                         });

}  // namespace
}  // namespace faults
