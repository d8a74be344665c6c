// romsmith-image as a user runs it: exit statuses, the report, --json and
// --fix-checksum.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image_builder.h"
#include "inspect/inspector_run.h"
#include "inspector_harness.h"
#include "support/capture.h"

namespace {

// The builder's default image, correct in signature and checksum. Like the two helpers below it
// returns the path of the file it writes, ready to be passed on as an argument.
std::string soundImage() { return writeTempFile(asText(buildImage())); }

// XOR with a nonzero value changes byte 6 whatever it held, so the sum over the first 32 KB is no
// longer 0 while the signature stays. Setting byte 6 anew is all it takes to mend this image.
std::string corruptImage() {
    std::vector<std::uint8_t> image = buildImage();
    image[6] ^= 0x5A;
    return writeTempFile(asText(image));
}

// Breaks more than byte 6 can repair: without 55 in front the image stays refused even when its
// sum is right. The sum is off as well, by 0x55 - 0x4D = 8, since byte 6 is not adjusted.
std::string noSignatureImage() {
    std::vector<std::uint8_t> image = buildImage();
    image[0] = 0x4D;
    return writeTempFile(asText(image));
}

// What the program itself says of a file: its own load and validateImage.
int programAccepts(const std::string& path) {
    // Zero-filled at full size, so that the bytes behind a short file count as 0 in the checksum.
    std::vector<std::uint8_t> buffer(IMAGE_MAX_LENGTH, 0);
    int valid = 0;
    captureOutput([&] {
        // validateImage runs only if the loader returned a positive length; otherwise the result
        // is 0. The messages of both are captured and dropped.
        valid = loadImageFile(messagesOr(nullptr), path.c_str(), buffer.data()) > 0 && validateImage(messagesOr(nullptr), buffer.data(), path.c_str());
    });
    return valid;
}

struct StatusCase {
    const char* name;
    std::vector<std::string> args;
    int status;
};

// One failing file is enough to fail the run; a sound one beside it does not help. Usage errors
// have a status of their own, and a request for help ends with success even beside a corrupt file.
TEST(InspectorRun, ExitStatusTellsWhetherEveryFilePasses) {
    std::string sound = soundImage();
    std::string corrupt = corruptImage();
    std::string empty = writeTempFile("");
    std::string missing = makeTempDir() + "/missing.rom";
    const StatusCase cases[] = {
        {"one sound image", {sound}, INSPECT_ALL_PASS},
        {"two sound images", {sound, sound}, INSPECT_ALL_PASS},
        {"a sound and a corrupt image", {sound, corrupt}, INSPECT_SOME_FAIL},
        {"no signature", {noSignatureImage()}, INSPECT_SOME_FAIL},
        {"empty file", {empty}, INSPECT_SOME_FAIL},
        {"missing file", {sound, missing}, INSPECT_SOME_FAIL},
        {"JSON changes nothing", {"--json", sound, corrupt}, INSPECT_SOME_FAIL},
        {"no file", {}, INSPECT_USAGE_ERROR},
        {"only options", {"--json"}, INSPECT_USAGE_ERROR},
        {"unknown option", {"--frobnicate", sound}, INSPECT_USAGE_ERROR},
        {"short unknown option", {"-x", sound}, INSPECT_USAGE_ERROR},
        {"--fix-checksum without a name", {sound, "--fix-checksum"}, INSPECT_USAGE_ERROR},
        {"--fix-checksum= with an empty name", {"--fix-checksum=", sound}, INSPECT_USAGE_ERROR},
        {"--fix-checksum with two images", {"--fix-checksum", missing, sound, corrupt}, INSPECT_USAGE_ERROR},
        {"help", {"--help"}, INSPECT_ALL_PASS},
        {"help beside a bad file", {"-h", corrupt}, INSPECT_ALL_PASS},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome run = inspect(c.args);
        EXPECT_EQ(run.status, c.status);
        if (c.status == INSPECT_USAGE_ERROR) {
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("Try 'romsmith-image --help'.\n"), std::string::npos) << run.err;
        }
    }
    // The row with two images named this path as its output, so its absence shows that the refusal
    // came before a copy was written.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(InspectorRun, HelpGoesToStandardOutput) {
    Outcome run = inspect({"--help"});
    EXPECT_EQ(run.out.rfind("Usage: romsmith-image [--json] [--fix-checksum OUT] FILE...\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(InspectorRun, DoubleDashEndsTheOptions) {
    std::string dir = makeTempDir();
    std::string odd = dir + "/--json";
    ASSERT_TRUE(writeBytes(odd, buildImage()));
    std::filesystem::path before = std::filesystem::current_path();
    // The file must be named by the bare word --json, for a path with a folder in front would not
    // look like an option. The working folder belongs to the whole process, so it is set back
    // right after the run, before the checks.
    std::filesystem::current_path(dir);
    Outcome run = inspect({"--", "--json"});
    std::filesystem::current_path(before);
    EXPECT_EQ(run.status, INSPECT_ALL_PASS);
    EXPECT_EQ(run.out.rfind("--json\n  length              32768 bytes\n", 0), 0u) << run.out;
}

// Device 0x0044 belongs to a supported chip, so the image gets the full verdict; what the spec
// does not set, such as the clock of 83 MHz, comes from the builder. The lines are looked for one
// by one, so their order is not checked.
TEST(InspectorRun, TextReportShowsTheImageAsTheProgramReadsIt) {
    ImageSpec spec;
    spec.pciDeviceId = 0x0044;
    spec.versionMajor = 3;
    spec.versionMinor = 2;
    std::string path = writeTempFile(asText(buildImage(spec)));
    Outcome run = inspect({path});
    EXPECT_EQ(run.err, "");
    for (const char* line : {
             "  length              32768 bytes\n",
             "  signature           55 AA: a BIOS image\n",
             "  PCI ROM checksum    64 x 512 = 32768 bytes (offset 2) add up to 0: holds\n",
             "  version             3.2\n",
             "  made for            7a7a:0044, Corvanta LA\n",
             "  PCI data structure  \"PCIR\" at 0x0080: 7a7a:0044, class 030000, revision 0\n",
             "                      image length 64 x 512 bytes, code type 0 (x86 PC-AT), last image\n",
             "                      IDs agree with those at 0x84 and 0x86; image length agrees with the length at offset 2\n",
             "  subsystem           7a7a:0100\n",
             "  memory clock        83 MHz\n",
             "  on a card           romsmith writes the card's own PCI IDs, and keeps the subsystem IDs and\n",
             "  result              passes romsmith's checks\n",
         }) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
}

TEST(InspectorRun, TextReportSaysWhatByteSixShouldHold) {
    std::vector<std::uint8_t> image = buildImage();
    std::uint8_t right = image[6];
    // Adding 5 to the right byte raises the sum from 0 to 5. The cast lets the byte wrap: 0xFE
    // would become 0x03, and the sum modulo 256 would still be 5.
    image[6] = static_cast<std::uint8_t>(right + 5);
    Outcome run = inspect({writeTempFile(asText(image))});
    char line[160];
    std::snprintf(line, sizeof line,
                  "  checksum            byte 6 is 0x%02X: the first 32768 bytes add up to 5, not 0 (byte 6 should be 0x%02X)\n",
                  image[6], right);
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  result              romsmith refuses it: it fails the checks (checksum)\n"), std::string::npos);
}

// The length of a file is its own, however long (a sparse file of 100 GB
// here), and an empty file is said to be empty, not to add up as romsmith
// wants.
TEST(InspectorRun, TheLengthIsTheFilesOwnFromEmptyTo100Gigabytes) {
    const std::string dir = makeTempDir();
    const std::string huge = dir + "/huge.rom";
    ASSERT_TRUE(writeBytes(huge, buildImage()));
    // This is 107374182400, far above the 2147483647 that a signed 32-bit integer holds, so a
    // length squeezed into one on the way would show.
    constexpr long long HUNDRED_GB = 100LL << 30;
    // truncate lengthens the file with zeros and leaves the sound 32 KB in front, so the length is
    // the only fault. A file system that refuses such a size skips the test.
    if (::truncate(huge.c_str(), HUNDRED_GB) != 0) GTEST_SKIP() << "no sparse file of 100 GB here";
    const std::string empty = dir + "/empty.rom";
    ASSERT_TRUE(writeBytes(empty, {}));
    const struct {
        std::string path;
        std::vector<std::string> lines;
        std::string jsonLength;
    } cases[] = {
        {huge,
         {"  length              107374182400 bytes\n", "  result              romsmith refuses it: longer than 65536 bytes\n"},
         "107374182400"},
        {empty,
         {"  length              0 bytes\n", "  checksum            none: the file is empty, it has no byte 6\n",
          "  result              romsmith stops at it: the file is empty\n"},
         "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Outcome run = inspect({c.path});
        EXPECT_EQ(run.status, INSPECT_SOME_FAIL);
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        Outcome json = inspect({"--json", c.path});
        EXPECT_NE(json.out.find("\"length\": " + c.jsonLength + ",\n"), std::string::npos) << json.out;
        if (c.jsonLength == "0") {
            EXPECT_EQ(run.out.find("as romsmith wants"), std::string::npos) << run.out;
            // Tying the field to the start of pci_rom_checksum right behind it makes sure that it
            // belongs to the object just before, the program's own checksum.
            EXPECT_NE(json.out.find("\"passes\": false\n      },\n      \"pci_rom_checksum\""), std::string::npos)
                << json.out;
        }
    }
}

TEST(InspectorRun, UnreadableFileIsNamedByTheProgramsOwnMessage) {
    std::string missing = makeTempDir() + "/gone.rom";
    Outcome run = inspect({missing});
    EXPECT_EQ(run.err, "Cannot open [" + missing + "]\n");
    EXPECT_EQ(run.out, missing + "\n  result              cannot be read\n");
}

TEST(InspectorRun, JsonIsValidAndCarriesTheReport) {
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    std::string dir = makeTempDir();
    // A name with every character that JSON must escape, and a byte that is not UTF-8.
    std::string odd = dir + "/odd \"name\\\t\n\x01\xff.rom";
    ASSERT_TRUE(writeBytes(odd, buildImage()));
    std::vector<std::uint8_t> big = buildImage();
    // 70000 exceeds the limit of 65536, but the added zeros lie behind the first 32 KB. The
    // checksum still passes and the chip is still named; only the length makes the file fail.
    big.resize(70000, 0);
    ImageSpec other;
    other.pciVendorId = 0x1B6E;
    other.pciDeviceId = 0x7A42;
    other.length = 1024;

    Outcome run = inspect({"--json", soundImage(), corruptImage(), odd, dir + "/missing.rom", writeTempFile(asText(big)),
                       writeTempFile(asText(buildImage(other)))});
    EXPECT_EQ(run.status, INSPECT_SOME_FAIL);
    // Prints one line per image, in the order of the arguments. The unreadable file has null where
    // the others have objects, hence the "or {}" before each get.
    std::string summary = pythonOnJson(run.out,
                                       "print(d['schema_version'], d['all_pass'])\n"
                                       "for i in d['images']:\n"
                                       "    print(i['load'], i['passes_program_checks'], i['chip'], i['length'],\n"
                                       "          (i['pci_data_structure'] or {}).get('state'), (i['checksum'] or {}).get('passes'))");
    EXPECT_EQ(summary,
              "2 False\n"
              "loaded True Corvanta KA 32768 found True\n"
              "loaded False Corvanta KA 32768 found False\n"
              "loaded True Corvanta KA 32768 found True\n"
              "unreadable False None None None None\n"
              "too_big False Corvanta KA 70000 found True\n"
              "loaded True Corvanta KA 1024 found True\n");
    // Index 2 is the odd name, third on the command line. Its byte 0xFF arrives as the lone
    // surrogate U+DCFF, which is 0xDC00 + 0xFF, and ascii() makes that printable; fsencode below
    // turns it back into the byte.
    std::string pathBack = pythonOnJson(run.out, "print(ascii(d['images'][2]['path']))");
    EXPECT_EQ(pathBack, "'" + dir + "/odd \"name\\\\\\t\\n\\x01\\udcff.rom'\n");
    // The escape gives the very bytes back: the path still names the file.
    EXPECT_EQ(pythonOnJson(run.out, "import os\np = os.fsencode(d['images'][2]['path'])\n"
                                    "print(os.path.isfile(p), open(p, 'rb').read(2).hex())"),
              "True 55aa\n");
}

TEST(InspectorRun, JsonNumbersAreTheFieldsOfTheImage) {
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    ImageSpec spec;
    spec.subsystemVendorId = 0xABCD;
    spec.subsystemBoardId = 0x0102;
    // 200 is above 127, so a clock byte read as signed would come out as -56.
    spec.memoryClock = 200;
    spec.classCode = 0x038000;
    Outcome run = inspect({"--json", writeTempFile(asText(buildImage(spec)))});
    // The IDs and the class code are hexadecimal strings with their leading zeros, while pointer
    // and clock are plain numbers: 0x80 appears as 128. Printing the whole pci_rom_checksum object
    // also pins its keys and their order.
    std::string fields = pythonOnJson(run.out,
                                      "i = d['images'][0]; p = i['pci_data_structure']\n"
                                      "print(i['vendor_id'], i['device_id'], i['subsystem_vendor_id'],\n"
                                      "      i['subsystem_board_id'], i['memory_clock_mhz'], i['version'],\n"
                                      "      p['pointer'], p['class_code'], p['image_length_units'], p['last_image'],\n"
                                      "      p['agrees_with_fixed_ids'], i['pci_rom_checksum'])");
    EXPECT_EQ(fields,
              "0x7a7a 0x0042 0xabcd 0x0102 200 1.1 128 0x038000 64 True True "
              "{'length_units': 64, 'length': 32768, 'state': 'holds', 'sum': 0}\n");
}

// GoogleTest makes a new fixture object for each test, so out_ names a file in a folder of its
// own, and a copy left by one test cannot be taken for that of another.
class FixChecksum : public testing::Test {
protected:
    std::string out_ = makeTempDir() + "/fixed.rom";
};

// The exit status follows the copy: the input fails, yet the run ends with INSPECT_ALL_PASS.
// programAccepts first makes sure that the input is refused, then that the copy is taken; between
// the two, byte 6 is the only one allowed to differ.
TEST_F(FixChecksum, CopyOfACorruptImagePassesTheProgramsCheckAndTheInputStays) {
    std::string in = corruptImage();
    std::vector<std::uint8_t> before = readBytes(in);
    ASSERT_EQ(programAccepts(in), 0);
    Outcome run = inspect({"--fix-checksum", out_, in});
    EXPECT_EQ(run.status, INSPECT_ALL_PASS);
    EXPECT_EQ(readBytes(in), before);
    std::vector<std::uint8_t> copy = readBytes(out_);
    ASSERT_EQ(copy.size(), before.size());
    for (std::size_t i = 0; i < copy.size(); ++i) {
        if (i != 6) {
            ASSERT_EQ(copy[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(programAccepts(out_), 1);
    char said[160];
    std::snprintf(said, sizeof said, "\nWrote '%s': checksum byte 0x%02X (was 0x%02X); the copy passes romsmith's checks.\n",
                  out_.c_str(), copy[6], before[6]);
    EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
    // The report before it is the input's own.
    EXPECT_NE(run.out.find("romsmith refuses it: it fails the checks (checksum)"), std::string::npos);
    // At 32 KB both checksum rules cover the same bytes, so the new byte 6 mends both and there is
    // nothing to note.
    EXPECT_EQ(run.out.find("Note:"), std::string::npos);
}

// Byte 6 lies in both spans, and this image meets the PCI rule over a length other than 32 KB. If
// its first 32 KB added up to 16, byte 6 would drop by 16, and the PCI sum would go from 0 to 240.
// The copy therefore gains one rule and loses the other, and the report has to say so.
TEST_F(FixChecksum, RealVgaBiosCopyPassesAndLosesThePciRule) {
    const char* rom = "/usr/share/seabios/vgabios-stdvga.bin";
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << "seabios is not installed";
    ASSERT_EQ(programAccepts(rom), 0);
    Outcome run = inspect({"--fix-checksum=" + out_, rom});
    EXPECT_EQ(run.status, INSPECT_ALL_PASS);
    EXPECT_EQ(programAccepts(out_), 1);
    EXPECT_NE(run.out.find("Note: the PCI expansion-ROM checksum (length at offset 2) no longer holds in the copy;"),
              std::string::npos)
        << run.out;
}

// The needed byte is the one already there, so a copy is still written but equals the input byte
// for byte. The option may also follow the file.
TEST_F(FixChecksum, SoundImageIsCopiedUnchanged) {
    std::string in = soundImage();
    Outcome run = inspect({in, "--fix-checksum", out_});
    EXPECT_EQ(run.status, INSPECT_ALL_PASS);
    EXPECT_EQ(readBytes(out_), readBytes(in));
}

TEST_F(FixChecksum, JsonTellsOfTheCopy) {
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    std::string in = corruptImage();
    Outcome run = inspect({"--json", "--fix-checksum", out_, in});
    EXPECT_EQ(run.status, INSPECT_ALL_PASS);
    // all_pass speaks of the input and is false, while the exit status and passes_program_checks
    // speak of the copy.
    std::string fix = pythonOnJson(run.out,
                                   "f = d['fixed_copy']\n"
                                   "print(d['all_pass'], f['written'], f['passes_program_checks'], f['checksum_byte'] == f['previous_checksum_byte'])");
    EXPECT_EQ(fix, "False True True False\n");
}

// makeInput is called only when its row's turn comes and returns the path to inspect; reason is
// the text after the file name in the error message.
struct RefusalCase {
    const char* name;
    std::string (*makeInput)();
    const char* reason;
};

TEST_F(FixChecksum, RefusesWhatCannotBeMadeToPassAndWritesNothing) {
    const RefusalCase cases[] = {
        {"not a BIOS image", noSignatureImage, "it fails the checks by more than its checksum: it does not start with 55 AA"},
        {"longer than the program takes",
         [] {
             std::vector<std::uint8_t> big = buildImage();
             big.resize(65537, 0);
             return writeTempFile(asText(big));
         },
         "romsmith does not take files longer than 65536 bytes"},
        {"too short for byte 6", [] { return writeTempFile(std::string("\x55\xAA\x01\x00", 4)); },
         "it is too short to hold the checksum byte at offset 6"},
        {"missing", [] { return makeTempDir() + "/none.rom"; }, "it cannot be read"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = c.makeInput();
        Outcome run = inspect({"--fix-checksum", out_, in});
        // Not a usage error: the command line is fine, and only the image shows that it cannot be
        // mended.
        EXPECT_EQ(run.status, INSPECT_SOME_FAIL);
        EXPECT_NE(run.err.find("romsmith-image: cannot fix '" + in + "': " + c.reason + "\n"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out_));
    }
}

// Where the copy cannot go is a usage error found before any image is read:
// a missing folder, a device, and a symbolic link (as /dev/stdout is, which
// the copy renamed over it would take away from the system).
TEST_F(FixChecksum, AnUnusablePlaceForTheCopyIsRefusedFirst) {
    const std::string dir = makeTempDir();
    std::ofstream(dir + "/log.txt") << "kept";
    std::filesystem::create_symlink(dir + "/log.txt", dir + "/stdout");
    const struct {
        std::string out;
        std::string reason;
    } cases[] = {
        {dir + "/no/such/dir/fixed.rom", "No such file or directory"},
        {dir + "/stdout", "it is a symbolic link; name the file it leads to"},
        {"/dev/null", "it is a device, not a regular file"},
        {dir, "it is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        // The input could be mended, so the output path is the only ground for refusal.
        Outcome run = inspect({"--fix-checksum", c.out, corruptImage()});
        EXPECT_EQ(run.status, INSPECT_USAGE_ERROR);
        EXPECT_EQ(run.err, "romsmith-image: cannot write '" + c.out + "': " + c.reason + "\n");
        EXPECT_EQ(run.out, "") << "no image was inspected";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/stdout"));
    EXPECT_EQ(readBytes(dir + "/log.txt"), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
}

// The target is once the input's own path and once a link to it. The status alone would not prove
// that the input survived, so its bytes are read again after each run.
TEST_F(FixChecksum, NeverWritesOverTheInput) {
    std::string in = corruptImage();
    std::vector<std::uint8_t> before = readBytes(in);
    std::string link = makeTempDir() + "/link.rom";
    std::filesystem::create_symlink(in, link);
    for (const std::string& target : {in, link}) {
        SCOPED_TRACE(target);
        Outcome run = inspect({"--fix-checksum", target, in});
        EXPECT_EQ(run.status, INSPECT_USAGE_ERROR);
        EXPECT_EQ(readBytes(in), before);
    }
}

}  // namespace
