// A restore of the EPROM window that fails: the flash itself went well, but
// the card is left with a register moved, which the run reports.
#include <gtest/gtest.h>

#include <cstdio>

#include "expected_run.h"
#include "run_fixture.h"

namespace {

std::string machineWithFault(std::uint8_t registerNumber) {
    char fault[160];
    std::snprintf(fault, sizeof fault,
                  "[[fault]]\nkind = \"bios\"\nfunction = 0x0D\nstatus = 0x88\nnth = 2\nslot = \"01:00.0\"\n"
                  "register = 0x%02X\n",
                  registerNumber);
    return readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml") + fault;
}

TEST(WindowRestore, AFailedRestoreIsReportedInItsOwnLine) {
    struct Case {
        const char* name;
        std::uint8_t registerNumber;  // the one whose restore fails
        const char* left;
        std::uint32_t romAfter;
        std::uint32_t bar2After;
    };
    const Case cases[] = {
        {"ROM BAR", 0x30, "CFGRomAddr is left decoding the EPROM at 0xE1000000", 0xE1000001u, 0xE1000008u},
        {"BAR2", 0x18, "CFGBaseAddr2 is left at 0xE0000000, over aperture 1", 0xF4080000u, 0xE0000008u},
    };
    const std::vector<std::uint8_t> image = sample("corvanta-ka-v1.1.rom");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> before = defaultEprom();
        CardRun r = runOnCard(before, {"-v0", samplePath("corvanta-ka-v1.1.rom")}, machineWithFault(c.registerNumber));
        EXPECT_EQ(r.run.exitStatus, 1);
        EXPECT_EQ(r.run.err, std::string("\nromsmith: could not put back the EPROM window of TARVO/Corvanta Device #0: ") +
                                 c.left + "; reboot before using the card.\nFINISHED\n" + kLastWordWritten);
        // The image went in all the same.
        EXPECT_TRUE(r.epromAfter == expectedEprom(image, before, PersonalOptions{}));
        EXPECT_EQ(r.configAfter(0x30), c.romAfter);
        EXPECT_EQ(r.configAfter(0x18), c.bar2After);
    }
}

}  // namespace
