// Whole runs of the program on the Linux host against a fake sysfs tree: a
// refused card is left exactly as it was, and the refusal comes before the
// program's own message about the failed write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "support/program_argv.h"
#include "app/program_run.h"
#include "fake_machine.h"
#include "fake_scheduler.h"
#include "platform/linux/realtime_hold.h"
#include "programs/romsmith/walk_sink.h"
#include "support/capture.h"
#include "support/child_process.h"

namespace {

constexpr const char* CARD = "0000:01:00.0";

// A valid 32 KB image: 55 AA and a checksum byte that brings the sum to 0.
void writeImage(const std::string& path) {
    std::vector<char> image(0x8000, 0);
    image[0] = 0x55;
    image[1] = static_cast<char>(0xAA);
    image[2] = 0x40;
    image[6] = static_cast<char>(-(0x55 + 0xAA + 0x40));
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
}

class RomsmithRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "these runs pass the root check first; run the suite as root";
        }
        machine.addFunction(CARD, 0x7A7A, 0x0042);
        const std::uint32_t bars[] = {0x00100000, 0x00800008, 0x01000008, 0x00140000, 0x00180000};
        for (std::uint32_t i = 0; i < 5; ++i) {
            machine.setConfigDword(CARD, 0x10 + 4 * i, bars[i]);
        }
        machine.setConfigDword(CARD, 0x30, 0x001C0000);
        writeImage(machine.root + "/image.bin");
    }

    // Runs romsmith with the image named relative to the tree.
    CapturedOutput run(std::initializer_list<std::string> options = {}, int expectedStatus = 1) {
        char* previous = ::getcwd(nullptr, 0);
        EXPECT_EQ(::chdir(machine.root.c_str()), 0);
        std::vector<std::string> arguments(options);
        arguments.push_back("image.bin");
        Argv args(arguments);
        int status = 0;
        CapturedOutput output = captureOutput([&] { status = runProgram(*program, args.argc(), args.argv()); });
        EXPECT_EQ(status, expectedStatus);
        EXPECT_EQ(::chdir(previous), 0);
        std::free(previous);
        return output;
    }

    FakeMachine machine;
    std::unique_ptr<::Run> program = std::make_unique<::Run>();  // the program's run, fresh for each test
};

TEST_F(RomsmithRun, ACardWithABoundDriverIsRefusedAndLeftUntouched) {
    machine.bindDriver(CARD, "tarvofb");
    const std::vector<std::uint8_t> before = machine.config(CARD);
    CapturedOutput output = run();
    EXPECT_EQ(output.out, "\nOrvane Romsmith (Version 0.7)\n\n");
    EXPECT_EQ(output.err, "Reading file 'image.bin'\n"
                          "romsmith: 0000:01:00.0: the kernel driver tarvofb is bound to this card; unbind it first "
                          "with 'echo 0000:01:00.0 > " + machine.root + "/bus/pci/drivers/tarvofb/unbind'\n"
                          "Cannot set Corvanta PCI Command Register\n"
                          "FINISHED\n");
    EXPECT_EQ(machine.config(CARD), before);
}

TEST_F(RomsmithRun, ALockedDownKernelLeavesTheCardUntouched) {
    machine.setLockdown("none [integrity] confidentiality\n");
    const std::vector<std::uint8_t> before = machine.config(CARD);
    CapturedOutput output = run();
    EXPECT_EQ(output.err, "Reading file 'image.bin'\n"
                          "romsmith: 0000:01:00.0: the kernel is locked down (integrity) and refuses PCI "
                          "configuration writes and " + machine.memoryPath + "; boot it with lockdown off (Secure "
                          "Boot disabled) to flash this card\n"
                          "Cannot set Corvanta PCI Command Register\n"
                          "FINISHED\n");
    EXPECT_EQ(machine.config(CARD), before);
}

// Configuration files that only root may read: a user's run finds no card,
// and says that reading them needs root, once, before the program's own line.
TEST_F(RomsmithRun, UnreadableConfigurationSaysThatReadingItNeedsRoot) {
    machine.addFunction("0000:00:02.0", 0x1234, 0x1111);
    for (const char* name : {"0000:00:02.0", CARD}) {
        std::filesystem::permissions(machine.root + "/bus/pci/devices/" + name + "/config",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    ChildResult child = runInChild([&] {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(99);
        }
        if (::chdir(machine.root.c_str()) != 0) ::_exit(98);
        Argv args{"image.bin"};
        return runProgram(*program, args.argc(), args.argv());
    });
    ASSERT_NE(child.exitStatus, 99) << "cannot drop root here";
    EXPECT_EQ(child.exitStatus, 1);
    // The cards are searched before the file is read, so that a run with
    // several and no -d ends before anything else.
    EXPECT_EQ(child.err, "romsmith: 0000:00:02.0: reading its PCI configuration was refused (EACCES); reading the "
                         "configuration of PCI devices needs root: run romsmith as root (for example with sudo)\n"
                         "Reading file 'image.bin'\n"
                         "No TARVO/Corvanta Device #0: 0 supported card(s) found.\n"
                         "FINISHED\n");
}

// A card the host may write, whose ranges all lie in the fake memory; the
// fake memory takes each store at once, so every page reads back as written.
class RomsmithWalk : public RomsmithRun {
protected:
    void SetUp() override {
        RomsmithRun::SetUp();
        if (IsSkipped()) return;
        const std::uint32_t bars[] = {0x00100000, 0x00140008, 0x00160008, 0x00180000, 0x001A0000};
        for (std::uint32_t i = 0; i < 5; ++i) {
            machine.setConfigDword(CARD, 0x10 + 4 * i, bars[i]);
        }
        walkSink = linuxhost::walkSink(*program);
        program->sink = &walkSink;
        // The fake memory takes the product-ID probe's stores as data: with the
        // bytes the probe leaves in the EPROM window (at aperture 2's old base)
        // it changes nothing, and the part is written as the one named.
        std::fstream memory(machine.memoryPath, std::ios::binary | std::ios::in | std::ios::out);
        memory.seekp(0x00160000 + 0x2AAA);
        memory.put(0x55);
        memory.seekp(0x00160000 + 0x5555);
        memory.put(static_cast<char>(0xF0));
        memory.close();
        program->flashPartNamed = defaultFlashPart();
        // What the fake memory holds at each scheduling call: stores before
        // the hold or after its release show as a difference.
        scheduler.onCall = [this] { memoryAtCalls.push_back(machine.memory(0, FakeMachine::MEMORY_SIZE)); };
    }
    ProgrammingSink walkSink{};
    FakeScheduler scheduler;
    std::vector<std::vector<std::uint8_t>> memoryAtCalls;
};

const std::string kCardLine =
    "romsmith: writing the AT29C512 EPROM of card 0 at 01:00.0 (Corvanta KA, 7a7a:0042); do not switch off or "
    "reboot until romsmith's last line says the write is done\n";

TEST_F(RomsmithWalk, HoldsMemoryAndRealTimePriorityFromTheFirstStoreToTheLast) {
    const std::vector<std::uint8_t> before = machine.memory(0, FakeMachine::MEMORY_SIZE);
    CapturedOutput output = run({"-&", "-a"}, 0);
    const std::vector<std::uint8_t> after = machine.memory(0, FakeMachine::MEMORY_SIZE);
    ASSERT_NE(before, after) << "the walk stored nothing";
    EXPECT_EQ(scheduler.calls, (std::vector<std::string>{lockCall(),
                                                         schedulerCall(SCHED_FIFO, linuxhost::WALK_REALTIME_PRIORITY),
                                                         schedulerCall(SCHED_OTHER, 0), "munlockall"}));
    ASSERT_EQ(memoryAtCalls.size(), 4u);
    EXPECT_EQ(memoryAtCalls[1], before) << "real-time priority only from the first store on";
    EXPECT_EQ(memoryAtCalls[2], after) << "no store after the priority is put back";
    EXPECT_EQ(scheduler.policy, SCHED_OTHER);
    EXPECT_FALSE(scheduler.locked);
    EXPECT_NE(output.err.find(kCardLine + std::string(256, 'O') + "\nromsmith: 256 of 256 pages written"),
              std::string::npos)
        << output.err;
}

TEST_F(RomsmithWalk, ARefusedPriorityIsOneLineAndTheWalkGoesOn) {
    scheduler.priorityError = EPERM;
    CapturedOutput output = run({"-&", "-a"}, 0);
    EXPECT_NE(output.err.find(kCardLine +
                              "romsmith: the kernel refused real-time priority (Operation not permitted); other tasks "
                              "may pause a page load, and such a page is written again\n" +
                              std::string(256, 'O') + "\n"),
              std::string::npos)
        << output.err;
    EXPECT_EQ(scheduler.calls.back(), "munlockall");
    EXPECT_FALSE(scheduler.locked);
}

}  // namespace
