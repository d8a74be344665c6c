// The flash part in whole runs of romsmith-sim: a sector-erase part written
// right, the refusals of a part the table does not know, of one without a
// product ID and of one that takes the commands as data (nothing stored but
// the probe and the bytes it changed, put back), --flash-part writing such a
// part but refused for a part that names itself, a write-protected part
// stopped at its first sector, a hung erase, a byte program that fails once,
// and --flash-parts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "eprom/part_identification.h"
#include "expected_run.h"
#include "run_fixture.h"
#include "support/capture.h"

namespace {

// Appends a flash table to the built-in machine's text. In TOML, [device.flash] belongs to the
// last [[device]] above it, so the card has to be the last device of default.toml. The leading
// line break keeps the header on a line of its own.
std::string machineWithFlash(const std::string& flashKeys) {
    return readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml") + "\n[device.flash]\n" +
           flashKeys;
}

// The shared ending of the two refusals that leave the EPROM as it was. A part that stored the
// commands gets other advice, because "nothing was written" would be untrue there.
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
    // Only the start of the host's line is looked for. expectedWalk cannot be used here, since its
    // text names the AT29C512.
    EXPECT_NE(r.run.err.find("romsmith: writing the SST39SF010A EPROM of card 0 at 01:00.0"), std::string::npos)
        << r.run.err;
    // The image is still compared in 128-byte pages, but this part erases 4 KB at a time, 32 pages
    // together. One erase therefore shows that pages of the same sector are handled in one go and
    // that sectors without a difference are left alone.
    EXPECT_EQ(r.reportNumber("sectors_erased"), 1u) << "the pages that differ lie in the first 4 KB sector";
    EXPECT_NE(r.report.find("\"written_as\": \"SST39SF010A\""), std::string::npos) << r.report;
    // Starts from the EPROM the first run left, on the same kind of part, so that each page is
    // found equal and no sector is erased.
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
        std::uint64_t stores;
    } cases[] = {
        {"a part the table does not know", "manufacturer_code = 0x12\ndevice_code = 0x34\n",
         "romsmith: the flash part answers manufacturer 0x12, device 0x34, which is not in romsmith's table of "
         "parts; " + kHowToGoOn,
         PRODUCT_ID_PROBE_STORES},
        {"a part without a product ID", "manufacturer_code = 0x55\ndevice_code = 0xAA\n",
         "romsmith: the flash part gave no product ID (offsets 0 and 1 read 0x55 0xAA, the EPROM's own bytes), "
         "and romsmith writes no part it cannot identify; " + kHowToGoOn,
         PRODUCT_ID_PROBE_STORES},
        {"a part that takes the commands as data", "commands = false\n",
         "romsmith: the flash part took the product-ID commands as data: offsets 0, 1, 0x2AAA and 0x5555 read "
         "otherwise after them; romsmith stored the bytes they changed back as they were, cannot write such a part "
         "and wrote nothing more\n",
         PRODUCT_ID_PROBE_STORES + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CardRun r = runOnCard(before, {path}, machineWithFlash(c.flash));
        EXPECT_EQ(r.run.exitStatus, 1);
        EXPECT_EQ(r.run.out, kBanner + "Current BIOS version = 1.0\n");
        EXPECT_EQ(r.run.err, "Reading file '" + path + "'\n" + c.line + "FINISHED\n");
        EXPECT_EQ(r.reportNumber("eprom_stores"), c.stores) << "no store but the probe's and the bytes put back";
        EXPECT_NE(r.report.find("\"outcome\": \"refused\""), std::string::npos);
        EXPECT_NE(r.report.find("\"written_as\": null"), std::string::npos);
        EXPECT_TRUE(r.epromAfter == before) << "the EPROM unchanged";
    }
}

// The probe's stores changed such a part, and were put back: the backup
// keeps the EPROM as it was before them all the same.
TEST(FlashPart, APartThatTookTheCommandsAsDataLeavesABackupOfTheEpromBeforeThem) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string folder = makeTempDir() + "/backups";
    CardRun r = runOnCard(before, {samplePath("corvanta-ka-v1.1.rom")}, machineWithFlash("commands = false\n"),
                          {"--backup-dir", folder});
    EXPECT_EQ(r.run.exitStatus, 1);
    EXPECT_TRUE(r.epromAfter == before) << "the bytes the commands changed put back";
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
    // The part behaves as an SST39SF010A but answers codes that are not in the table, which
    // without --flash-part is a refusal. The name is given in lower case, while the warning and
    // the report use the table's spelling.
    CardRun r = runOnCard(before, {path},
                          machineWithFlash("part = \"SST39SF010A\"\nmanufacturer_code = 0x12\ndevice_code = 0x34\n"),
                          {"--flash-part", "sst39sf010a"});
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    EXPECT_TRUE(r.epromAfter == expected);
    // rfind with position 0 matches only at the very start, so this checks the first two lines and
    // leaves the rest of the output open.
    EXPECT_EQ(r.run.err.rfind("Reading file '" + path + "'\nromsmith: warning: writing the EPROM as an SST39SF010A, "
                              "as --flash-part says; the part answered manufacturer 0x12, device 0x34, a part not "
                              "in the table\n", 0),
              0u)
        << r.run.err;
    EXPECT_NE(r.report.find("\"written_as\": \"SST39SF010A\""), std::string::npos);
}

// --flash-part is for a part that gives no product ID or an unknown one: a
// part that names itself is written as itself, and another name is refused
// before any store.
TEST(FlashPart, FlashPartCannotOverrideAPartThatNamesItself) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> expected = expectedEprom(sample("corvanta-ka-v1.1.rom"), before, {});
    const struct {
        const char* part;
        const char* named;
        std::string refusal;  // empty: written as the part
    } cases[] = {
        {"AT29C512", "SST39SF010A",
         "romsmith: the flash part answers manufacturer 0x1f, device 0x5d, an AT29C512, but --flash-part names an "
         "SST39SF010A; romsmith writes a part that identifies itself only as that part: nothing was written; run "
         "again without --flash-part, or with --flash-part AT29C512\n"},
        {"SST39SF010A", "am29f040b",
         "romsmith: the flash part answers manufacturer 0xbf, device 0xb5, an SST39SF010A, but --flash-part names an "
         "Am29F040B; romsmith writes a part that identifies itself only as that part: nothing was written; run "
         "again without --flash-part, or with --flash-part SST39SF010A\n"},
        {"SST39SF010A", "sst39sf010a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " named " + c.named);
        CardRun r = runOnCard(before, {path}, machineWithFlash("part = \"" + std::string(c.part) + "\"\n"),
                              {"--flash-part", c.named});
        if (c.refusal.empty()) {
            EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
            EXPECT_TRUE(r.epromAfter == expected);
            EXPECT_EQ(r.run.err.find("warning"), std::string::npos) << r.run.err;
        } else {
            EXPECT_EQ(r.run.exitStatus, 1);
            EXPECT_EQ(r.run.err, "Reading file '" + path + "'\n" + c.refusal + "FINISHED\n");
            EXPECT_TRUE(r.epromAfter == before) << "the EPROM unchanged";
            EXPECT_EQ(r.reportNumber("eprom_stores"), PRODUCT_ID_PROBE_STORES) << "no store but the probe's";
            EXPECT_NE(r.report.find("\"outcome\": \"refused\""), std::string::npos);
            EXPECT_NE(r.report.find("\"written_as\": null"), std::string::npos);
        }
    }
}

// A part that gives no product ID, named as a part it is not, takes nothing
// written the other part's way: the walk stops at its first page or sector
// and says that --flash-part may be wrong; the EPROM is as it was.
TEST(FlashPart, AWrongFlashPartStopsAtTheFirstPageOrSector) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const struct {
        const char* part;
        const char* named;
        const char* unit;
    } cases[] = {
        {"AT29C512", "SST39SF010A", "sector"},
        {"SST39SF010A", "AT29C512", "page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " written as " + c.named);
        // The codes of the part's own bytes at 0 and 1: no product ID.
        char codes[64];
        std::snprintf(codes, sizeof codes, "manufacturer_code = %u\ndevice_code = %u\n", before[0], before[1]);
        CardRun r = runOnCard(before, {"-a", path},
                              machineWithFlash("part = \"" + std::string(c.part) + "\"\n" + codes),
                              {"--flash-part", c.named});
        EXPECT_EQ(r.run.exitStatus, 1);
        EXPECT_TRUE(r.epromAfter == before) << "the EPROM as it was";
        EXPECT_NE(r.run.err.find("romsmith: the EPROM took no write: the first " + std::string(c.unit) +
                                 " written at 0x0000 reads back as it was, so the part's write protection is on (a "
                                 "jumper on many boards), or the part is not the " + c.named +
                                 " that --flash-part names; the EPROM is as it was"),
                  std::string::npos)
            << r.run.err;
        EXPECT_NE(r.report.find("\"outcome\": \"failed\""), std::string::npos);
        EXPECT_LT(r.reportNumber("virtual_time_us"), 1'000'000u) << "found within a few polling limits";
    }
}

// Found at the first page or sector that differs in more than a few bits,
// or once a second 128-byte page that differs took nothing: a blank part
// (the sector programmed without an erase) and one of zeros (erased first)
// at the first, the older BIOS (three bits, in two pages of one sector) at
// its second page or in its first sector. Each within a few polling limits
// of the virtual clock, not byte after byte.
TEST(FlashPart, AWriteProtectedPartStopsAtItsFirstSectorAndKeepsTheEprom) {
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const struct {
        const char* what;
        std::vector<std::uint8_t> eprom;
    } eproms[] = {
        {"the older BIOS", defaultEprom()},
        {"a blank EPROM", std::vector<std::uint8_t>(0x10000, 0xFF)},
        {"an EPROM of zeros", std::vector<std::uint8_t>(0x10000, 0x00)},
    };
    for (const auto& e : eproms) {
        for (const std::string part : {"AT29C512", "SST39SF010A"}) {
            SCOPED_TRACE(part + " with " + e.what);
            CardRun r =
                runOnCard(e.eprom, {path}, machineWithFlash("part = \"" + part + "\"\nwrite_protected = true\n"));
            EXPECT_EQ(r.run.exitStatus, 1);
            EXPECT_TRUE(r.epromAfter == e.eprom);
            const std::string unit = part == "AT29C512" ? "page" : "sector";
            EXPECT_NE(r.run.err.find("\nromsmith: the EPROM took no write: the first " + unit +
                                     " written at 0x0000 reads back as it was, so the part's write protection is on "
                                     "(a jumper on many boards); the EPROM is as it was: switch the protection off "
                                     "and run again\nError: ROM write failed\nFINISHED\n"),
                      std::string::npos)
                << r.run.err;
            EXPECT_EQ(r.run.err.find("Sector not read back correctly"), std::string::npos);
            EXPECT_LT(r.reportNumber("virtual_time_us"), 1'000'000u) << "found at the first " << unit;
        }
    }
}

// A sector part's faults through a machine file: with -a, an erase of the
// image's last sector that never ends fails that sector's 32 pages, though
// nothing was read back, and the walk stops there; a byte program that comes
// out wrong once is written again and the run succeeds.
TEST(FlashPart, AHungEraseFailsItsSectorAndAByteProgramWrongOnceIsRetried) {
    const std::vector<std::uint8_t> before = defaultEprom();
    const std::string path = samplePath("corvanta-ka-v1.1.rom");
    const std::vector<std::uint8_t> expected = expectedEprom(sample("corvanta-ka-v1.1.rom"), before, {});
    {
        SCOPED_TRACE("hanging_sector = 7, with -a");
        CardRun r = runOnCard(before, {"-a", path}, machineWithFlash("part = \"SST39SF010A\"\nhanging_sector = 7\n"));
        EXPECT_EQ(r.run.exitStatus, 1);
        EXPECT_NE(r.run.err.find("the write is done\n" + std::string(224, 'O') + "Sector not read back correctly\n" +
                                 std::string(32, 'X') + "\n"),
                  std::string::npos)
            << r.run.err;
        EXPECT_NE(r.run.err.find("romsmith: the EPROM was not written correctly: 32 page(s) not read back correctly "
                                 "at 0x7000, 0x7080, 0x7100, 0x7180, 0x7200, 0x7280, 0x7300, 0x7380 and 24 more, "
                                 "where the walk stopped: the pages from 0x8000 on were not written; "),
                  std::string::npos)
            << r.run.err;
        EXPECT_NE(r.report.find("\"outcome\": \"failed\""), std::string::npos);
        EXPECT_NE(r.report.find("\"failed_offsets\": [\n    28672,"), std::string::npos) << r.report;
    }
    {
        SCOPED_TRACE("bad_program_once_sector = 0");
        CardRun r =
            runOnCard(before, {path}, machineWithFlash("part = \"SST39SF010A\"\nbad_program_once_sector = 0\n"));
        EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
        EXPECT_TRUE(r.epromAfter == expected);
        EXPECT_EQ(r.reportNumber("pages_retried"), 32u) << "the sector's pages took a second try";
        EXPECT_EQ(r.reportNumber("sectors_erased"), 2u) << "erased again for its second try";
    }
}

TEST(FlashPart, FlashPartsPrintsTheTable) {
    SimRun text = runRomsmithSim({"--flash-parts"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out.rfind("AT29C512     Atmel    manufacturer 0x1f, device 0x5d    64 KB  page write, 128-byte "
                             "pages, write cycle 10 ms  (the virtual card's own)\n", 0),
              0u)
        << text.out;
    EXPECT_NE(text.out.find("\nSST39SF010A  SST      manufacturer 0xbf, device 0xb5   128 KB  sector erase, 4 KB "
                            "sectors, byte program 20 us, sector erase 25 ms\n"),
              std::string::npos);
    SimRun json = runRomsmithSim({"--flash-parts", "--json"});
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_EQ(json.out.rfind("{\n  \"schema_version\": 2,\n  \"parts\": [\n", 0), 0u) << json.out;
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
