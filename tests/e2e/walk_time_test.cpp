// The line before a walk that may take a while: how long at most, worked out
// from the part's table times and the pages or sectors that differ. A slow
// sector-erase part (the Am29F040B's 64 KB sector) gets it beside the line
// that names the card; a quick one (the SST39SF010A's 4 KB sectors, even
// all sixteen with -a) and the cards' own AT29C512 (every page with -a) do
// not; nor a run at verbosity 0, nor one with nothing to write.
#include <gtest/gtest.h>

#include <string>

#include "expected_run.h"
#include "run_fixture.h"
#include "support/capture.h"

namespace {

std::string machineWithPart(const char* part) {
    return readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml") +
           "\n[device.flash]\npart = \"" + part + "\"\n";
}

const char* const kSlowSector =
    "romsmith: about 35 s at most: 1 sector of 64 KB to erase and program (the marks of a sector come when it is "
    "done)\n";

TEST(WalkTime, ASlowWalkIsAnnouncedWithItsLongestTimeBesideTheCardsLine) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    CardRun r = runOnCard(before, {path}, machineWithPart("Am29F040B"));
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.err;
    const std::string cardLine =
        "romsmith: writing the Am29F040B EPROM of card 0 at 01:00.0 (Corvanta KA, 7a7a:0042); do not switch off or "
        "reboot until romsmith's last line says the write is done\n";
    EXPECT_NE(r.run.err.find(cardLine + kSlowSector), std::string::npos) << r.run.err;
    // The whole run on the virtual clock stays within what the line said.
    EXPECT_LE(r.reportNumber("virtual_time_us"), 35000000u) << r.report;
    EXPECT_EQ(r.epromAfter, expectedEprom(sample("corvanta-ka-v1.1.rom"), before, {}));

    const struct {
        const char* what;
        std::vector<std::uint8_t> eprom;
        std::vector<std::string> arguments;
        std::string machine;
    } quiet[] = {
        {"the slow part at verbosity 0", before, {"-v0", path}, machineWithPart("Am29F040B")},
        {"the slow part holding the image already", r.epromAfter, {path}, machineWithPart("Am29F040B")},
        {"4 KB sectors, every one with -a", before, {"-a", path},
         readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/sector-erase-flash.toml")},
        {"the AT29C512, every page with -a", before, {"-a", path}, ""},
    };
    for (const auto& c : quiet) {
        CardRun q = runOnCard(c.eprom, c.arguments, c.machine);
        EXPECT_EQ(q.run.exitStatus, 0) << c.what << "\n" << q.run.err;
        EXPECT_EQ(q.run.err.find("at most"), std::string::npos) << c.what << "\n" << q.run.err;
    }
}

}  // namespace
