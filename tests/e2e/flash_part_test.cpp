// The flash part in whole runs of romsmith-sim: a sector-erase part written
// right, the refusals of a part the table does not know, of one without a
// product ID and of one that takes the commands as data (nothing stored but
// the probe), --flash-part writing such a part, a write-protected part
// stopped at its first sector, and --flash-parts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "eprom/part_identification.h"
#include "expected_run.h"
#include "run_fixture.h"
#include "support/capture.h"

namespace {

std::string machineWithFlash(const std::string& flashKeys) {
    return readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml") + "\n[device.flash]\n" +
           flashKeys;
}

const std::string kHowToGoOn =
    "nothing was written; if the chip on the board is one that --flash-parts lists, name it with --flash-part NAME\n";

TEST(FlashPart, ASectorEraseCardIsWrittenRightByTheSameRun) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> image = sample("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> expected = expectedEprom(image, before, {});
    CardRun r = runOnCard(before, {path}, machineWithFlash("part = \"SST39SF010A\"\n"));
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    EXPECT_TRUE(r.epromAfter == expected);
    EXPECT_NE(r.run.err.find("romsmith: writing the SST39SF010A EPROM of card 0 at 01:00.0"), std::string::npos)
        << r.run.err;
    EXPECT_EQ(r.reportNumber("sectors_erased"), 1u) << "the pages that differ lie in the first 4 KB sector";
    EXPECT_NE(r.report.find("\"written_as\": \"SST39SF010A\""), std::string::npos) << r.report;
    CardRun again = runOnCard(r.epromAfter, {path}, machineWithFlash("part = \"SST39SF010A\"\n"));
    EXPECT_EQ(again.run.exitStatus, 0);
    EXPECT_EQ(again.reportNumber("eprom_stores"), PRODUCT_ID_PROBE_STORES) << "nothing to write";
}

TEST(FlashPart, APartThatCannotBeIdentifiedIsRefusedBeforeAnyStore) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const struct {
        const char* what;
        std::string flash;
        std::string line;
        bool arrayKept;
    } cases[] = {
        {"a part the table does not know", "manufacturer_code = 0x12\ndevice_code = 0x34\n",
         "romsmith: the flash part answers manufacturer 0x12, device 0x34, which is not in romsmith's table of "
         "parts; " + kHowToGoOn,
         true},
        {"a part without a product ID", "manufacturer_code = 0x55\ndevice_code = 0xAA\n",
         "romsmith: the flash part gave no product ID (offsets 0 and 1 read 0x55 0xAA, the EPROM's own bytes), "
         "and romsmith writes no part it cannot identify; " + kHowToGoOn,
         true},
        {"a part that takes the commands as data", "commands = false\n",
         "romsmith: the flash part took the product-ID commands as data: offsets 0, 1, 0x2AAA and 0x5555 read "
         "otherwise after them; romsmith cannot write such a part and wrote nothing more, but those bytes may have "
         "changed: restore the BIOS with a programmer before a reboot\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CardRun r = runOnCard(before, {path}, machineWithFlash(c.flash));
        EXPECT_EQ(r.run.exitStatus, 1);
        EXPECT_EQ(r.run.out, kBanner + "Current BIOS version = 1.0\n");
        EXPECT_EQ(r.run.err, "Reading file '" + path + "'\n" + c.line + "FINISHED\n");
        EXPECT_EQ(r.reportNumber("eprom_stores"), PRODUCT_ID_PROBE_STORES) << "no store but the probe's";
        EXPECT_NE(r.report.find("\"outcome\": \"refused\""), std::string::npos);
        EXPECT_NE(r.report.find("\"written_as\": null"), std::string::npos);
        if (c.arrayKept) {
            EXPECT_TRUE(r.epromAfter == before) << "the EPROM unchanged";
        }
    }
}

// The probe's stores changed such a part: the backup keeps the EPROM as it
// was before them.
TEST(FlashPart, APartThatTookTheCommandsAsDataLeavesABackupOfTheEpromBeforeThem) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string folder = makeTempDir() + "/backups";
    CardRun r = runOnCard(before, {samplePath("corvanta-ka-v1.1.rom")}, machineWithFlash("commands = false\n"),
                          {"--backup-dir", folder});
    EXPECT_EQ(r.run.exitStatus, 1);
    EXPECT_FALSE(r.epromAfter == before) << "the part stored the commands";
    std::vector<std::string> backups;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) backups.push_back(entry.path().string());
    ASSERT_EQ(backups.size(), 1u) << r.run.err;
    EXPECT_TRUE(readBytes(backups[0]) == before);
    EXPECT_NE(r.run.err.find("romsmith: backup of the card's EPROM written to " + backups[0]), std::string::npos)
        << r.run.err;
}

TEST(FlashPart, FlashPartNamesThePartOnTheBoardAndTheRunWritesItAfterAWarning) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> expected = expectedEprom(sample("corvanta-ka-v1.1.rom"), before, {});
    CardRun r = runOnCard(before, {path},
                          machineWithFlash("part = \"SST39SF010A\"\nmanufacturer_code = 0x12\ndevice_code = 0x34\n"),
                          {"--flash-part", "sst39sf010a"});
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    EXPECT_TRUE(r.epromAfter == expected);
    EXPECT_EQ(r.run.err.rfind("Reading file '" + path + "'\nromsmith: warning: writing the EPROM as an SST39SF010A, "
                              "as --flash-part says; the part answered manufacturer 0x12, device 0x34, a part not "
                              "in the table\n", 0),
              0u)
        << r.run.err;
    EXPECT_NE(r.report.find("\"written_as\": \"SST39SF010A\""), std::string::npos);
}

TEST(FlashPart, AWriteProtectedPartStopsAtItsFirstSectorAndKeepsTheEprom) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    for (const std::string part : {"AT29C512", "SST39SF010A"}) {
        SCOPED_TRACE(part);
        CardRun r = runOnCard(before, {path}, machineWithFlash("part = \"" + part + "\"\nwrite_protected = true\n"));
        EXPECT_EQ(r.run.exitStatus, 1);
        EXPECT_TRUE(r.epromAfter == before);
        const std::string unit = part == "AT29C512" ? "page" : "sector";
        EXPECT_NE(r.run.err.find("\nromsmith: the EPROM took no write: the first " + unit +
                                 " written at 0x0000 reads back as it was, so the part's write protection is on (a "
                                 "jumper on many boards); the EPROM is as it was: switch the protection off and run "
                                 "again\nError: ROM write failed\nFINISHED\n"),
                  std::string::npos)
            << r.run.err;
        EXPECT_EQ(r.run.err.find("Sector not read back correctly"), std::string::npos);
    }
}

TEST(FlashPart, FlashPartsPrintsTheTable) {
    SimRun text = runRomsmithSim({"--flash-parts"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out.rfind("AT29C512     Atmel    manufacturer 0x1F, device 0x5D    64 KB  page write, 128-byte "
                             "pages, write cycle 10 ms  (the virtual card's own)\n", 0),
              0u)
        << text.out;
    EXPECT_NE(text.out.find("\nSST39SF010A  SST      manufacturer 0xBF, device 0xB5   128 KB  sector erase, 4 KB "
                            "sectors, byte program 20 us, sector erase 25 ms\n"),
              std::string::npos);
    SimRun json = runRomsmithSim({"--flash-parts", "--json"});
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_EQ(json.out.rfind("{\n  \"schema_version\": 1,\n  \"parts\": [\n", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("\"name\": \"Am29F040B\",\n      \"maker\": \"AMD\",\n      \"manufacturer\": \"0x01\",\n"
                            "      \"device\": \"0xa4\",\n      \"size\": 524288,\n      \"write_method\": "
                            "\"sector_erase\",\n      \"sector_size\": 65536,"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(runRomsmithSim({"--flash-parts", "--", "-d0"}).exitStatus, 2);
#ifdef ROMSMITH_BINARY
    // On a real PC there is no virtual card: the same table, without the note.
    SimRun real = runBinary(ROMSMITH_BINARY, {"--flash-parts"});
    EXPECT_EQ(real.exitStatus, 0);
    std::string expected = text.out;
    expected.erase(expected.find("  (the virtual card's own)"), std::strlen("  (the virtual card's own)"));
    EXPECT_EQ(real.out, expected);
    EXPECT_EQ(real.out.find("virtual"), std::string::npos);
#endif
}

}  // namespace
