// Whole runs of romsmith-sim on the built-in machine's card: standard output,
// standard error, exit status and the EPROM afterwards, byte for byte.
#include <gtest/gtest.h>

#include "expected_run.h"
#include "eprom/part_identification.h"
#include "run_fixture.h"

namespace {

// The last two kinds fail isValidBios, one at the signature and one at the sum, so no board values
// may come from either.
enum class RomInPlace { Version10, Blank, WrongChecksum };

std::vector<std::uint8_t> romInPlace(RomInPlace kind) {
    switch (kind) {
        case RomInPlace::Version10: return defaultEprom();
        case RomInPlace::Blank: return std::vector<std::uint8_t>(0x10000, 0xFF);
        case RomInPlace::WrongChecksum: {
            std::vector<std::uint8_t> rom = defaultEprom();
            // Flipping bit 0 moves the byte sum by one, so it is no longer 0 modulo 256, while the
            // signature stays. Offset 100 lies outside the ID and clock fields, so usable-looking
            // board values are still there to be ignored.
            rom[100] ^= 0x01;
            return rom;
        }
    }
    return {};
}

// The run gets `options` and expectedEprom gets `personal`, so a row must state the same request
// twice: -s0x1234 goes with subsystemVendor = 0x1234. With -r, `personal` leaves the IDs and the
// clock out, since they must not reach the EPROM.
struct WriteCase {
    const char* name;
    RomInPlace rom;
    const char* image;
    std::vector<std::string> options;
    PersonalOptions personal;
    std::string optionEcho;  // what the options print on standard output
    std::string warning;     // what comes before the marks on standard error
};

// Which card the image is made for, and the card's own, after the warning
// or the refusal.
const std::string kMadeForAnotherCard =
    "romsmith: the image is made for 7a7a:0045 (Corvanta LW); card 0 at 01:00.0 is 7a7a:0042 (Corvanta KA)\n";

// Must stay below kMadeForAnotherCard: constants in one file are initialised from top to bottom,
// and this one copies that text.
const std::string kWarning =
    "++++++++++++++++++++++++++++++++++++++++++++++++++\n\n"
    "WARNING: Incorrect BIOS is being loaded onto card.\n"
    "++++++++++++++++++++++++++++++++++++++++++++++++++\n\n" +
    kMadeForAnotherCard;

// Starts from the defaults, so a row sets just what its options change. A lambda converts to this
// plain function pointer only if it captures nothing.
PersonalOptions personal(void (*change)(PersonalOptions&)) {
    PersonalOptions p;
    change(p);
    return p;
}

// Byte 7 is the major and byte 8 the minor number, printed in decimal: 1 and 1 give "1.1". Needs
// at least nine bytes.
std::string version(const std::vector<std::uint8_t>& bytes) {
    return std::to_string(bytes[7]) + "." + std::to_string(bytes[8]);
}

TEST(CardUpdate, WritesThePersonalisedImageAndReportsEachStage) {
    // The raw row with -s and -b still expects both IDs echoed although they are not written,
    // which is why optionEcho is kept apart from `personal`.
    const WriteCase cases[] = {
        {"valid BIOS in place keeps the board's values", RomInPlace::Version10, "corvanta-ka-v1.1.rom", {}, {}, "", ""},
        {"blank EPROM keeps the image's values", RomInPlace::Blank, "corvanta-ka-v1.1.rom", {}, {}, "", kNoIdentity},
        {"ROM with a wrong checksum counts as none", RomInPlace::WrongChecksum, "corvanta-ka-v1.1.rom", {}, {}, "",
         kNoIdentity},
        {"image for another card, forced", RomInPlace::Version10, "corvanta-lw-v2.0.rom", {"-&"}, {}, "", kWarning},
        {"raw load ignores -s, -b and -m", RomInPlace::Version10, "corvanta-ka-v1.1.rom",
         {"-r", "-s0x1234", "-b0x0007", "-m0x53"}, personal([](PersonalOptions& p) { p.raw = true; }),
         "SubSystem Vendor ID = 0x1234\nSubSystem Board ID = 0x0007\n", ""},
        {"forced and raw keeps the other card's IDs", RomInPlace::Version10, "corvanta-lw-v2.0.rom", {"-&", "-r"},
         personal([](PersonalOptions& p) { p.raw = true; }), "", kWarning},
        {"-s without -b", RomInPlace::Version10, "corvanta-ka-v1.1.rom", {"-s0x1234"},
         personal([](PersonalOptions& p) { p.subsystemVendor = 0x1234; }), "SubSystem Vendor ID = 0x1234\n", ""},
        {"-m0x53", RomInPlace::Version10, "corvanta-ka-v1.1.rom", {"-m0x53"},
         personal([](PersonalOptions& p) { p.memoryClock = 0x53; }), "", ""},
        {"update all", RomInPlace::Version10, "corvanta-ka-v1.1.rom", {"-a"},
         personal([](PersonalOptions& p) { p.updateAll = true; }), "", ""},
        {"a short image is extended to 32 KB", RomInPlace::Version10, "corvanta-ka-v1.1-short.rom", {}, {}, "", ""},
        {"a short image over a blank EPROM", RomInPlace::Blank, "corvanta-ka-v1.1-short.rom", {}, {}, "", kNoIdentity},
        {"a short raw image goes as read, its last page padded", RomInPlace::Version10, "corvanta-ka-v1.1-short.rom",
         {"-r"}, personal([](PersonalOptions& p) { p.raw = true; }), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> before = romInPlace(c.rom);
        std::vector<std::uint8_t> image = sample(c.image);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(samplePath(c.image));
        CardRun r = runOnCard(before, arguments);

        std::vector<std::uint8_t> expected = expectedEprom(image, before, c.personal);
        EXPECT_EQ(r.run.exitStatus, 0) << "the EPROM holds the image";
        EXPECT_TRUE(r.epromAfter == expected) << "the EPROM differs from the personalised image";
        std::string current = isValidBios(before) ? "Current BIOS version = " + version(before) + "\n" : "";
        EXPECT_EQ(r.run.out, kBanner + c.optionEcho + current + "New BIOS version     = " + version(image) + "\n" + kHeader);
        // The marks follow the walk's length, not the file's: an image shorter than 32 KB that is
        // not raw still gets 32768 / 128 = 256 marks. Ending in kLastWordWritten means that each
        // row must store at least one page; a run that stores none has no such line.
        EXPECT_EQ(r.run.err, "Reading file '" + samplePath(c.image) + "'\n" + c.warning +
                                 expectedWalk(expectedMarks(before, expected, walkLength(image.size(), c.personal.raw),
                                                            c.personal.updateAll)) +
                                 "FINISHED\n" + kLastWordWritten);
        // The window's restore: aperture 2 back at its base, the ROM decoder off.
        EXPECT_EQ(r.configAfter(0x18) & ~0xFu, r.configBefore(0x18) & ~0xFu);
        // Bit 0 enables the ROM decoder. The address bits must come back unchanged, whatever bit 0
        // held before the run.
        EXPECT_EQ(r.configAfter(0x30), r.configBefore(0x30) & ~1u);
    }
}

TEST(CardUpdate, VerbosityChangesOnlyTheInformationalLines) {
    std::vector<std::uint8_t> before = defaultEprom();
    std::vector<std::uint8_t> image = sample("corvanta-ka-v1.1.rom");
    std::vector<std::uint8_t> expected = expectedEprom(image, before, {});
    std::string path = samplePath("corvanta-ka-v1.1.rom");

    CardRun quiet = runOnCard(before, {"-v0", path});
    EXPECT_EQ(quiet.run.out, kBanner);
    // At -v0 the marks and the host's lines about the walk are gone, but the last word on the
    // write still comes.
    EXPECT_EQ(quiet.run.err, "\nFINISHED\n" + kLastWordWritten);
    EXPECT_TRUE(quiet.epromAfter == expected);

    CardRun loud = runOnCard(before, {"-v3", path});
    EXPECT_EQ(loud.run.out, kBanner + "Current BIOS check sum = " + std::to_string(before[6]) +
                                "\nCurrent BIOS version = 1.0\nNew BIOS version     = 1.1\n" + kHeader);
    // image.size() can stand in for walkLength here because this image is a full 32768 bytes, so
    // nothing is extended or padded.
    EXPECT_EQ(loud.run.err, "Reading file '" + path + "'\nRead 32768 bytes\n" +
                                expectedWalk(expectedMarks(before, expected, image.size(), false)) + "FINISHED\n" +
                                kLastWordWritten);
    EXPECT_TRUE(loud.epromAfter == expected);
}

TEST(CardUpdate, SecondIdenticalRunWritesNothing) {
    std::string path = samplePath("corvanta-ka-v1.1.rom");
    CardRun first = runOnCard(defaultEprom(), {path});
    ASSERT_EQ(first.epromAfter.size(), 0x10000u);
    EXPECT_GT(first.reportNumber("eprom_stores"), 0u);
    CardRun second = runOnCard(first.epromAfter, {path});
    EXPECT_EQ(first.run.exitStatus, 0);
    EXPECT_EQ(second.run.exitStatus, 0) << "the EPROM holds the image";
    // Not 0, because the probe sends its commands as stores and they are counted too. The
    // pages_programmed check shows that no page was written.
    EXPECT_EQ(second.reportNumber("eprom_stores"), PRODUCT_ID_PROBE_STORES) << "only the product-ID probe";
    EXPECT_EQ(second.reportNumber("pages_programmed"), 0u);
    // The 256 dots are the pages of a 32 KB image. With no 'O' among them expectedWalk reports
    // that no page differed, and kLastWordWritten is absent because nothing was stored.
    EXPECT_EQ(second.run.err, "Reading file '" + path +
                                  "'\nromsmith: the image's BIOS 1.1 is the version the card holds already; it is "
                                  "written all the same\n" +
                                  expectedWalk(std::string(256, '.')) + "FINISHED\n");
    EXPECT_TRUE(second.epromAfter == first.epromAfter);
}

// The refusal comes after the card's BIOS is read, as the version line shows, but before the
// product-ID probe, hence 0 stores and not PRODUCT_ID_PROBE_STORES. The forced rows above load the
// same image with -&.
TEST(CardUpdate, ImageForAnotherCardIsRefusedAndNothingIsWritten) {
    std::vector<std::uint8_t> before = defaultEprom();
    std::string path = samplePath("corvanta-lw-v2.0.rom");
    CardRun r = runOnCard(before, {path});
    EXPECT_EQ(r.run.exitStatus, 1);
    EXPECT_EQ(r.run.out, kBanner + "Current BIOS version = 1.0\n");
    EXPECT_EQ(r.run.err, "Reading file '" + path + "'\nIncorrect BIOS for this card.\n" + kMadeForAnotherCard + "FINISHED\n");
    EXPECT_TRUE(r.epromAfter == before);
    EXPECT_EQ(r.reportNumber("eprom_stores"), 0u);
    EXPECT_EQ(r.configAfter(0x30), r.configBefore(0x30) & ~1u) << "the card is closed after a refusal";
}

}  // namespace
