// The entry at offset 3 that a PC's firmware calls: the inspector decodes the
// jump, and an image whose jump leaves it fails, since a PC would not start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_builder.h"
#include "inspect/image_report.h"
#include "inspect/inspector_run.h"
#include "inspector_harness.h"
#include "support/capture.h"

namespace {

// For each row, the entry bytes and what the inspector must make of them. The inside flag is also
// the expected verdict, since nothing else is wrong with these images.
struct EntryCase {
    const char* name;
    std::int32_t length;
    std::vector<std::uint8_t> entry;  // the bytes from offset 3
    EntryKind kind;
    std::uint32_t target;
    bool inside;
};

// A short jump lands at 5 plus its signed byte: EB FE gives 5 - 2 = 3, and EB 9B gives 5 - 101 =
// -96, which wraps to 0xFFA0. A near jump lands at 6 plus its word, low byte first: E9 F9 7F gives
// 6 + 0x7FF9 = 0x7FFF, the last byte of 32 KB, and one more is outside. Entries that are no
// decoded jump have target 0 and count as inside, so they do not fail the image.
const EntryCase kEntryCases[] = {
    {"short jump forward", 32768, {0xEB, 0x10}, EntryKind::ShortJump, 0x15, true},
    {"short jump onto itself", 32768, {0xEB, 0xFE}, EntryKind::ShortJump, 0x03, true},
    {"short jump back before the image", 32768, {0xEB, 0x9B}, EntryKind::ShortJump, 0xFFA0, false},
    {"the same jump in a 64 KB image, which wraps round to its end", 65536, {0xEB, 0x9B}, EntryKind::ShortJump, 0xFFA0, true},
    {"near jump forward", 32768, {0xE9, 0x9A, 0x00}, EntryKind::NearJump, 0xA0, true},
    {"near jump to the last byte", 32768, {0xE9, 0xF9, 0x7F}, EntryKind::NearJump, 0x7FFF, true},
    {"near jump just past the end", 32768, {0xE9, 0xFA, 0x7F}, EntryKind::NearJump, 0x8000, false},
    {"near jump to the last byte of a 1 KB image", 1024, {0xE9, 0xF9, 0x03}, EntryKind::NearJump, 0x3FF, true},
    {"near jump just past a 1 KB image", 1024, {0xE9, 0xFA, 0x03}, EntryKind::NearJump, 0x400, false},
    {"near jump back to the start", 32768, {0xE9, 0xFA, 0xFF}, EntryKind::NearJump, 0x0000, true},
    {"near jump back before the start", 32768, {0xE9, 0xF9, 0xFF}, EntryKind::NearJump, 0xFFFF, false},
    {"no jump", 32768, {0x00, 0x00, 0x00}, EntryKind::Other, 0, true},
    {"a far jump is no jump it decodes", 32768, {0xEA, 0x00, 0x00}, EntryKind::Other, 0, true},
};

// The entry must go in before the checksum is fixed, as its bytes are part of the sum. At most
// three bytes fit, offsets 3 to 5, because offset 6 is the checksum itself.
std::vector<std::uint8_t> imageWithEntry(std::int32_t length, const std::vector<std::uint8_t>& entry) {
    ImageSpec spec;
    spec.length = length;
    std::vector<std::uint8_t> image = buildImage(spec);
    std::copy(entry.begin(), entry.end(), image.begin() + 3);
    fixProgramChecksum(image);
    return image;
}

TEST(EntryJump, DecodesTheJumpAndWhereItLands) {
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> image = imageWithEntry(c.length, c.entry);
        ImageReport r = describeImage(image, c.length, LoadState::Loaded);
        // Two verdicts are kept apart: passes holds the program's own checks, which ignore the
        // jump, while verdictPasses also fails a jump that leaves the image.
        ASSERT_TRUE(r.passes) << "the program itself takes every one of them";
        EXPECT_EQ(r.entry.kind, c.kind);
        EXPECT_EQ(r.entry.opcode, c.entry[0]);
        EXPECT_EQ(r.entry.target, c.target);
        EXPECT_EQ(r.entry.inside, c.inside);
        EXPECT_EQ(r.verdictPasses, c.inside);
    }
}

// The names the JSON report uses for the kinds.
std::string kindName(EntryKind kind) {
    return kind == EntryKind::ShortJump ? "short_jump" : kind == EntryKind::NearJump ? "near_jump" : "other";
}

// Each case as a user sees it: the entry line, the verdict and the exit
// status, and all of them in one --json run.
TEST(EntryJump, AJumpOutOfTheImageFailsTheTextJsonAndStatus) {
    // The loop inspects each file alone as text and also collects its path, so that one JSON run
    // can cover them all afterwards.
    std::vector<std::string> args{"--json"};
    // The first line is all_pass for the whole run, false because some rows jump outside.
    std::string expected = "False\n";
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.name);
        std::string path = writeTempFile(asText(imageWithEntry(c.length, c.entry)));
        args.push_back(path);
        Outcome text = inspect({path});
        EXPECT_EQ(text.status, c.inside ? INSPECT_ALL_PASS : INSPECT_SOME_FAIL);
        char line[160];
        // An entry that is no jump has no target to print, so its line has a form of its own.
        if (c.kind == EntryKind::Other) {
            std::snprintf(line, sizeof line, "  entry               %02X at offset 3: no jump, a PC runs these bytes as they stand\n",
                          c.entry[0]);
        } else {
            std::snprintf(line, sizeof line, "  entry               %02X %s jump to 0x%04X: %s the image\n", c.entry[0],
                          c.kind == EntryKind::ShortJump ? "short" : "near", c.target, c.inside ? "inside" : "outside");
        }
        EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
        const std::string verdict = c.inside ? "  result              passes romsmith's checks\n"
                                             : "  result              the entry jumps outside the image: a PC would not start with it\n";
        EXPECT_NE(text.out.find(verdict), std::string::npos) << text.out;
        // One line per image in the spelling of Python's print: opcode, kind, target, inside,
        // passes, passes_program_checks. The first row gives "235 short_jump 21 True True True",
        // the third "235 short_jump 65440 False False True", and a row without a jump has None for
        // target and inside.
        expected += std::to_string(c.entry[0]) + " " + kindName(c.kind) + " " +
                    (c.kind == EntryKind::Other ? "None None" : std::to_string(c.target) + (c.inside ? " True" : " False")) +
                    (c.inside ? " True" : " False") + " True\n";
    }
    // Placed after the loop, so the text reports are checked even where python3 is absent.
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    Outcome json = inspect(args);
    EXPECT_EQ(json.status, INSPECT_SOME_FAIL);
    // Prints the fields in the order in which the expected lines were put together, and the images
    // in the order of the arguments.
    std::string said = pythonOnJson(json.out, "print(d['all_pass'])\n"
                                              "for i in d['images']:\n"
                                              "    e = i['entry']\n"
                                              "    print(e['opcode'], e['kind'], e['target'], e['inside'], i['passes'], i['passes_program_checks'])");
    EXPECT_EQ(said, expected);
}

// An image the program refuses is told by that refusal alone.
TEST(EntryJump, TheProgramsOwnRefusalComesFirst) {
    std::vector<std::uint8_t> image = imageWithEntry(32768, {0xEB, 0x9B});
    image[6] ^= 1;
    Outcome run = inspect({writeTempFile(asText(image))});
    EXPECT_EQ(run.status, INSPECT_SOME_FAIL);
    EXPECT_NE(run.out.find("  result              romsmith refuses it: it fails the checks (checksum)\n"), std::string::npos);
    EXPECT_EQ(run.out.find("the entry jumps outside"), std::string::npos) << run.out;
}

}  // namespace
