// The Linux host on a real kernel: one QEMU guest boot, judged piece by piece.
#include <gtest/gtest.h>

#include <string>

#include "guest_boot.h"

namespace {

// The tests share the single run that guestRun() keeps, so they read its results and none depends
// on another having run first.
class QemuGuest : public ::testing::Test {
protected:
    void SetUp() override {
        const GuestRun& run = guestRun();
        if (!run.skipReason.empty()) {
            GTEST_SKIP() << run.skipReason;
        }
        // A fatal failure in SetUp keeps the test body from running, so a failed boot shows its
        // own message rather than a row of missing reports.
        ASSERT_EQ(run.failure, "");
    }

    static std::string report(const std::string& key) {
        auto found = guestRun().reports.find(key);
        // The placeholder makes a missing line differ from a key reported with empty text.
        return found == guestRun().reports.end() ? "(not reported)" : found->second;
    }
};

// An address is the device number times 8 plus the function: the VGA at 04.0 is 0020, the edu pair
// at 02.0 and 06.0 are 0010 and 0030, ivshmem at 05.0 is 0028.
TEST_F(QemuGuest, TheSearchesFindTheDevicesInBusOrder) {
    EXPECT_EQ(report("bios"), "status=00 last-bus=0");
    EXPECT_EQ(report("find-vga"), "0020 ff86");
    // Given to QEMU as 06.0 first, then 02.0; the guest's directory lists them so too.
    EXPECT_EQ(report("find-edu"), "0010 0030 ff86");
    EXPECT_EQ(report("find-ivshmem"), "0028");
    EXPECT_EQ(report("find-display-class"), "status=00 0020");
}

TEST_F(QemuGuest, ConfigurationRegistersOfEachWidthReadAndWrite) {
    // The three widths agree on one little-endian dword: 11e8 is its upper word and 12 the byte at
    // offset 1.
    EXPECT_EQ(report("read-widths"), "status=00 byte=12 word=11e8 dword=11e81234");
    EXPECT_EQ(report("write-widths"), "status=00 byte=ok word=ok dword=ok");
    // 87 is the PCI BIOS code for a bad register number; 86, in the next check, means device not
    // found.
    EXPECT_EQ(report("misaligned"), "87 87");
    EXPECT_EQ(report("absent"), "86");
}

TEST_F(QemuGuest, TheImageReadsBackThroughTheMovedExpansionRom) {
    const std::string rom = report("rom");
    const std::string size = std::to_string(guestRun().romImage.size());
    EXPECT_NE(rom.find("status=00 "), std::string::npos) << rom;
    EXPECT_NE(rom.find(" mapped=yes matching=" + size + " of " + size), std::string::npos) << rom;
    // The decoder holds the new base with its enable bit.
    const std::size_t base = rom.find("base=");
    const std::size_t bar = rom.find("bar=");
    ASSERT_NE(base, std::string::npos);
    ASSERT_NE(bar, std::string::npos);
    // Takes the eight hex digits after "base=". The register must read the same with bit 0 set, so
    // a base of fea00000 goes with a bar of fea00001.
    const std::uint32_t newBase = static_cast<std::uint32_t>(std::stoul(rom.substr(base + 5, 8), nullptr, 16));
    EXPECT_EQ(std::stoul(rom.substr(bar + 4, 8), nullptr, 16), newBase | 1u);
    EXPECT_GE(newBase, 0x100000u);
}

TEST_F(QemuGuest, TheEduLivenessRegisterAnswersThroughAMapping) {
    const std::string edu = report("edu");
    // The edu device answers a liveness write with the bits inverted: edcba987 is the inverse of
    // 12345678.
    EXPECT_NE(edu.find("mapped=yes identity=010000ed liveness=edcba987"), std::string::npos) << edu;
}

TEST_F(QemuGuest, StoresIntoTheSharedMemoryBarReachTheHostFile) {
    const GuestRun& run = guestRun();
    const std::string& text = run.sharedMemoryText;
    EXPECT_NE(report("ivshmem").find("mapped=yes read-back=" + text), std::string::npos) << report("ivshmem");
    ASSERT_GE(run.sharedMemory.size(), text.size());
    // The host file is compared as well as the guest's own read-back, which a store that never
    // left the guest could also satisfy.
    EXPECT_EQ(std::string(run.sharedMemory.begin(), run.sharedMemory.begin() + static_cast<long>(text.size())), text);
    EXPECT_EQ(run.sharedMemory[text.size()], 0) << "nothing stored past the text";
}

TEST_F(QemuGuest, EveryRegisterIsPutBackAndTheClockAdvances) {
    // The VGA, both edu devices and the ivshmem device, by the addresses the searches report.
    for (const char* device : {"0020", "0010", "0030", "0028"}) {
        EXPECT_EQ(report(std::string("restored-") + device), "yes") << device;
    }
    EXPECT_EQ(report("clock"), "advances");
    EXPECT_EQ(report("platform-check"), "exit=0");
}

TEST_F(QemuGuest, RomsmithRefusesDeviceZeroOnAMachineWithoutASupportedCard) {
    EXPECT_EQ(report("romsmith"), "exit=1");
    EXPECT_EQ(report("romsmith-config"), "unchanged");
    // Decoded first, because the guest sends both streams as base64 to keep their line breaks.
    EXPECT_EQ(decodeBase64(report("romsmith-stdout")), "\nOrvane Romsmith (Version 0.7)\n\n");
    EXPECT_EQ(decodeBase64(report("romsmith-stderr")),
              "Reading file 'image.bin'\n"
              "No TARVO/Corvanta Device #0: 0 supported card(s) found.\n"
              "FINISHED\n");
}

}  // namespace
