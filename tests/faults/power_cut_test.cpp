// The power cut: a full write (-a) stopped by the virtual PC once n pages
// have been programmed, then a second, normal run on the EPROM as the cut left
// it. The second run must complete the image; for several n.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/program_run.h"
#include "faults/fault_run.h"
#include "faults/invariants.h"
#include "support/capture.h"
#include "support/program_argv.h"

namespace faults {
namespace {

// Runs a full write on `description`, whose flash faults cut the power, in a
// child process: the cut ends the program in the middle of a walk, as it
// would end a real machine, so nothing of that process is used again. The
// child leaves the EPROM in a file. Returns it, empty when there was no cut.
std::vector<std::uint8_t> epromAfterCut(const sim::MachineDescription& description) {
    std::string epromFile = makeTempDir() + "/eprom.bin";
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        sim::Machine machine(description);
        sim::MachineInstallation installed(machine);
        auto run = std::make_unique<Run>();
        std::string image = writeTempFile(std::string(newImage().begin(), newImage().end()));
        Argv argv({"-a", "-d0", std::filesystem::relative(image).string()});
        int cut = 0;
        try {
            runProgram(*run, argv.argc(), argv.argv());
        } catch (const sim::PowerCut&) {
            cut = 1;
        }
        std::vector<std::uint8_t> eprom = machine.eprom(CARD_SLOT);
        std::ofstream(epromFile, std::ios::binary).write(reinterpret_cast<const char*>(eprom.data()), eprom.size());
        // No exit handlers: the program's state is as the cut left it.
        _exit(cut ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream in(epromFile, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A full write of the normal machine cut after `pages` programmed pages.
std::vector<std::uint8_t> epromAfterPowerCut(std::uint32_t pages) {
    sim::MachineDescription description = normalMachine();
    cardOf(description).flashFaults.powerCutAfterPages = pages;
    return epromAfterCut(description);
}

// The normal machine's card with a sector-erase part.
sim::MachineDescription sectorEraseMachine() {
    sim::MachineDescription description = normalMachine();
    EXPECT_TRUE(sim::flashSettingsForPart("SST39SF010A", cardOf(description).flash));
    return description;
}

TEST(PowerCut, SecondRunCompletesTheImage) {
    for (std::uint32_t pages : {1u, 2u, 9u, WALK_PAGES / 2, WALK_PAGES - 1, WALK_PAGES}) {
        SCOPED_TRACE("power cut after page " + std::to_string(pages));
        std::vector<std::uint8_t> cut = epromAfterPowerCut(pages);
        ASSERT_EQ(cut.size(), sim::EPROM_SIZE) << "the power was not cut";

        sim::MachineDescription machine = normalMachine();
        std::vector<std::uint8_t> original = cardOf(machine).eprom;
        original.resize(sim::EPROM_SIZE, 0xFF);
        cardOf(machine).eprom = cut;
        RunRecord second = runCase(machine, {"-d0"});
        InvariantReport report = checkInvariants(second);
        for (const std::string& what : report.broken) ADD_FAILURE() << "broken: " << what << "\n" << second.err;

        // The image is complete and the rest of the part is as it was before
        // the first run.
        EXPECT_TRUE(std::equal(second.programmedImage.begin(), second.programmedImage.end(), second.epromAfter.begin()));
        EXPECT_TRUE(std::equal(original.begin() + WALK_PAGES * 128, original.end(), second.epromAfter.begin() + WALK_PAGES * 128));
        // Exactly the pages that differ from the image are written again. (The
        // EPROM as cut no longer holds a valid BIOS, so the second image keeps
        // its own subsystem fields, and page 0 differs from the first run's.)
        ProgrammingOutput programming = programmingOutput(second);
        std::string expectedMarks;
        for (std::uint32_t page = 0; page < WALK_PAGES; ++page) {
            bool same = std::equal(cut.begin() + page * 128, cut.begin() + page * 128 + 128,
                                   second.programmedImage.begin() + page * 128);
            expectedMarks += same ? '.' : 'O';
        }
        EXPECT_EQ(programming.marks, expectedMarks);
        EXPECT_NE(cut, original) << "the first run wrote nothing";
    }
}

// The recovery that the manual page gives after a failed flash: again with
// -a, and the board's subsystem IDs and memory clock given, since the EPROM
// that the cut left seldom holds a valid BIOS to take them from.
TEST(PowerCut, TheManualsRecoveryKeepsTheBoardsIdentity) {
    for (std::uint32_t pages : {1u, 9u, WALK_PAGES - 1}) {
        SCOPED_TRACE("power cut after page " + std::to_string(pages));
        std::vector<std::uint8_t> cut = epromAfterPowerCut(pages);
        ASSERT_EQ(cut.size(), sim::EPROM_SIZE) << "the power was not cut";
        sim::MachineDescription machine = normalMachine();
        const std::vector<std::uint8_t> board = cardOf(machine).eprom;  // 7A7A/0001, 100 MHz
        cardOf(machine).eprom = cut;
        RunRecord second = runCase(machine, {"-a", "-d0", "-s0x7A7A", "-b0x0001", "-m100"});
        InvariantReport report = checkInvariants(second);
        for (const std::string& what : report.broken) ADD_FAILURE() << "broken: " << what << "\n" << second.err;
        EXPECT_EQ(programmingOutput(second).marks, std::string(WALK_PAGES, 'O'));
        for (std::size_t offset : {0x0Au, 0x34u, 0x35u, 0x36u, 0x37u}) {
            EXPECT_EQ(second.epromAfter[offset], board[offset]) << "the board's field at " << offset;
        }
    }
}

// On a sector-erase part the power fails during the nth sector erase, which
// leaves that sector erased (the first one holds the BIOS's start, so the
// EPROM no longer holds a valid BIOS). A normal run then writes the image
// whole: every sector that differs is erased and programmed again.
TEST(PowerCut, DuringASectorEraseTheNextRunCompletesTheImage) {
    for (std::uint32_t erase : {1u, 2u, 8u}) {
        SCOPED_TRACE("power cut during sector erase " + std::to_string(erase));
        sim::MachineDescription cutMachine = sectorEraseMachine();
        cardOf(cutMachine).flashFaults.powerCutDuringErase = erase;
        std::vector<std::uint8_t> cut = epromAfterCut(cutMachine);
        ASSERT_EQ(cut.size(), sim::EPROM_SIZE) << "the power was not cut";
        const std::uint32_t sector = (erase - 1) * 0x1000;  // -a erases every sector in turn
        EXPECT_TRUE(std::all_of(cut.begin() + sector, cut.begin() + sector + 0x1000,
                                [](std::uint8_t b) { return b == 0xFF; }))
            << "the sector under erase is left erased";

        sim::MachineDescription machine = sectorEraseMachine();
        cardOf(machine).eprom = cut;
        RunRecord second = runCase(machine, {"-a", "-d0", "-s0x7A7A", "-b0x0001", "-m100"});
        InvariantReport report = checkInvariants(second);
        for (const std::string& what : report.broken) ADD_FAILURE() << "broken: " << what << "\n" << second.err;
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_TRUE(std::equal(second.programmedImage.begin(), second.programmedImage.begin() + WALK_PAGES * 128,
                               second.epromAfter.begin()));
    }
}

}  // namespace
}  // namespace faults
