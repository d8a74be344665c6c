// The real romsmith on a real kernel flashes the virtual card: a QEMU guest
// boots Debian's kernel with the card and its companion served by
// romsmith-card, runs the static romsmith once, and everything it did is
// held against the oracle, romsmith-sim on the machine the guest saw with the
// same image, options and starting EPROM: the program's messages, the EPROM
// byte for byte, the configuration registers afterwards. One row per case.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card_guest.h"
#include "guest_image.h"
#include "oracle_run.h"
#include "support/capture.h"
#include "write_time.h"

namespace fs = std::filesystem;

namespace {

enum class Image {
    None,           // no image: a host option's command
    Sample,         // samples/corvanta-ka-v1.1.rom, 32 KB
    OnePageChange,  // the sample with page 100 changed and the checksum kept
    Full64k,        // a 64 KB image of romsmith-mkimage: every page differs from a blank part
};

// A file the run makes beside the EPROM, held against the oracle's.
enum class Made {
    Nothing,
    Backup,  // in backups/: the EPROM as it was before the first store
    Saved,   // saved.bin of --save: the whole EPROM
    Twin,    // the twin of --twin, made before the run: a rehearsal on it prints what the run printed
};

const std::vector<std::string> NO_BACKUP = {"--no-backup"};

struct CardCase {
    const char* name;
    const char* machine;        // in tests/qemu-card/machines
    bool startsWritten;         // the sample written first (by romsmith-sim), else a blank part
    Image image;
    std::vector<std::string> options;
    bool secondDisplay;         // false: the card is the boot VGA
    std::uint64_t pagesProgrammed;
    const char* programSays;    // a sign in the program's output that the case is what it says
    bool figure;                // print the write time against the part's limit
    std::vector<std::string> hostOptions;  // before the program's options, in the guest and the oracle
    Made made = Made::Nothing;
};

const CardCase kCases[] = {
    {"FullWriteOntoABlankEprom", "card-and-companion.toml", false, Image::Sample, {}, true, 256,
     "OOOOOOOO", false, NO_BACKUP},
    {"NothingToWrite", "card-and-companion.toml", true, Image::Sample, {}, true, 0, "........", false, NO_BACKUP},
    // Pages 0 to 99 compare equal; the walk's first store is at page 100,
    // after the backup of the EPROM as it was.
    {"OnePageChangeWithABackup", "card-and-companion.toml", true, Image::OnePageChange, {}, true, 1, "....O....",
     false, {"--backup-dir", "backups"}, Made::Backup},
    // Two bad pages (a read-back fault, a stuck bit), each written twice more.
    {"FailingFlashPart", "failing-flash.toml", false, Image::Sample, {}, true, 256 + 2 * 2,
     "Sector not read back correctly", false, NO_BACKUP},
    // As the only display device the card is the boot VGA: the guest's
    // firmware runs the sample in its EPROM before the kernel starts, and
    // the program then writes one page of it anew.
    {"CardAsTheBootVga", "card-and-companion.toml", true, Image::OnePageChange, {}, false, 1, "....O....", false,
     NO_BACKUP},
    {"Full64KWriteAgainstThePartsLimit", "card-and-companion.toml", false, Image::Full64k, {"-v2"}, true, 512,
     "OOOOOOOO", true, NO_BACKUP},
    {"List", "card-and-companion.toml", true, Image::None, {}, true, 0, "Corvanta KA", false, {"--list"}},
    {"ListAsJson", "card-and-companion.toml", true, Image::None, {}, true, 0, "\"cards\"", false,
     {"--list", "--json"}},
    {"Save", "card-and-companion.toml", true, Image::None, {"-d0"}, true, 0, "saved.bin", false,
     {"--save", "saved.bin"}, Made::Saved},
    {"TwinThenOnePageChange", "card-and-companion.toml", true, Image::OnePageChange, {}, true, 1, "....O....", false,
     NO_BACKUP, Made::Twin},
    // A sector-erase part: the one changed page's 4 KB sector (pages 96 to
    // 127) is erased and programmed byte by byte; no page write cycle at all.
    {"SectorEraseFlashPart", "sector-erase-card.toml", true, Image::OnePageChange, {}, true, 0,
     "romsmith: writing the SST39SF010A EPROM", false, NO_BACKUP},
};

void PrintTo(const CardCase& c, std::ostream* out) {
    *out << c.name;
}

std::string machinePath(const CardCase& c) {
    return std::string(MACHINES_DIR) + "/" + c.machine;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The image file of a row, made in `work` where it is not a sample.
std::string imagePath(Image image, const std::string& work) {
    const std::string sample = std::string(SAMPLES_DIR) + "/corvanta-ka-v1.1.rom";
    if (image == Image::None) return "";
    if (image == Image::Sample) return sample;
    const std::string path = work + "/image.rom";
    if (image == Image::OnePageChange) {
        std::vector<std::uint8_t> bytes = readBytes(sample);
        bytes.at(100 * 128 + 16) += 1;  // one up and one down: the sum, and so the checksum, stays
        bytes.at(100 * 128 + 17) -= 1;
        writeBytes(path, bytes);
    } else {
        std::string ignored;
        runCommand("'" MKIMAGE_PROGRAM "' --length 65536 --version 2.0 -o '" + path + "'", &ignored);
    }
    return path;
}

// The EPROM that romsmith-sim leaves after writing the sample onto a blank part.
std::string writtenEprom(const std::string& machine, const std::string& work) {
    return epromWrittenBySim(SIM_PROGRAM, std::string(SAMPLES_DIR) + "/corvanta-ka-v1.1.rom", machine,
                             work + "/start");
}

// The one file of a directory ("" when it holds none or more).
std::string onlyFileIn(const std::string& dir) {
    std::string found;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir, fs::directory_options::skip_permission_denied)) {
        found = entry.path().string();
        ++count;
    }
    return count == 1 ? found : "";
}

void checkWhatTheRunMade(const CardCase& c, const CardGuestRequest& request, const CardGuestRun& guest,
                         const OracleRun& oracle) {
    const std::vector<std::uint8_t> starting = readBytes(request.startingEprom);
    if (c.made == Made::Backup || c.made == Made::Saved) {
        ASSERT_EQ(guest.exported.size(), 1u) << "the guest's run made no file, or more than one";
        const std::vector<std::uint8_t>& made = guest.exported.begin()->second;
        const std::string oracleFile =
            c.made == Made::Saved ? oracle.dir + "/saved.bin" : onlyFileIn(oracle.dir + "/backups");
        ASSERT_NE(oracleFile, "");
        EXPECT_TRUE(made == readBytes(oracleFile)) << "the guest's and the oracle's " << guest.exported.begin()->first;
        EXPECT_TRUE(made == starting) << "not the EPROM as it was before the run";
    }
    if (c.made == Made::Twin) {
        ASSERT_EQ(guest.reports.at("twin"), "exit=0") << decodeBase64(guest.reports.at("twin-stderr"));
        ASSERT_NE(guest.twinDir, "");
        EXPECT_TRUE(readBytes(guest.twinDir + "/eprom.bin") == starting);
        // The rehearsal on the twin, with the run's own options and image.
        const std::string rehearsal = guest.work + "/rehearsal";
        fs::create_directories(rehearsal);
        fs::copy_file(request.image, rehearsal + "/image.bin");
        std::string command = "cd '" + rehearsal + "' && '" SIM_PROGRAM "' --machine '" + guest.twinDir +
                              "/machine.toml' --save-eprom eprom.bin";
        for (const std::string& option : c.hostOptions) command += " " + option;
        command += " --";
        for (const std::string& option : c.options) command += " " + option;
        command += " image.bin >out 2>err";
        std::string ignored;
        const int status = runCommand(command, &ignored);
        EXPECT_EQ(guest.reports.at("romsmith"), "exit=" + std::to_string(status));
        EXPECT_EQ(decodeBase64(guest.reports.at("romsmith-stdout")), readText(rehearsal + "/out"));
        EXPECT_EQ(decodeBase64(guest.reports.at("romsmith-stderr")), readText(rehearsal + "/err"));
        EXPECT_TRUE(readBytes(rehearsal + "/eprom.bin") == guest.eprom) << "the rehearsal left another EPROM";
    }
}

class QemuCard : public ::testing::TestWithParam<CardCase> {};

TEST_P(QemuCard, TheGuestsRunMatchesTheOracle) {
    const CardCase& c = GetParam();
    const std::string work = makeTempDir();
    CardGuestRequest request;
    request.machine = machinePath(c);
    request.startingEprom = c.startsWritten ? writtenEprom(request.machine, work) : "";
    request.image = imagePath(c.image, work);
    request.options = c.options;
    request.hostOptions = c.hostOptions;
    request.twinFirst = c.made == Made::Twin;
    if (c.made == Made::Backup) request.exports = {"backups/*"};
    if (c.made == Made::Saved) request.exports = {"saved.bin"};
    request.secondDisplay = c.secondDisplay;
    request.trace = c.figure;
    const CardGuestRun guest = runCardGuest(request);
    if (!guest.skipReason.empty()) {
        GTEST_SKIP() << guest.skipReason;
    }
    ASSERT_EQ(guest.failure, "");
    const OracleRun oracle =
        runOracle(oracleMachine(request.machine, guest, guest.work), request.startingEprom, request.image,
                  c.hostOptions, c.options, guest.work);
    ASSERT_EQ(oracle.failure, "");

    // The program's messages.
    EXPECT_EQ(guest.reports.at("romsmith"), "exit=" + std::to_string(oracle.status));
    const std::string out = decodeBase64(guest.reports.at("romsmith-stdout"));
    const std::string err = decodeBase64(guest.reports.at("romsmith-stderr"));
    EXPECT_EQ(out, oracle.out);
    EXPECT_EQ(withTimesMasked(err), withTimesMasked(oracle.err));
    EXPECT_NE((out + err).find(c.programSays), std::string::npos) << out << err;
    if (!c.secondDisplay) {
        EXPECT_EQ(vgaRomVerdict(guest), "Running option rom at c000:0003") << guest.firmwareLog;
    }

    // The EPROM, byte for byte, and what the part counted.
    ASSERT_EQ(guest.eprom.size(), 65536u);
    EXPECT_TRUE(guest.eprom == oracle.eprom) << "the EPROMs differ";
    for (const char* function : {"0", "1"}) {
        const std::string served = std::string(SERVED_DEVICE) + "." + function;
        const std::string seen = std::string(GUEST_DEVICE) + "." + function;
        const std::string after = reportedConfig(guestConfig(guest, "after", "0000:" + seen));
        EXPECT_EQ(after, reportField(oracle.reportJson, seen, "config_after")) << seen;
        EXPECT_EQ(after, reportField(guest.reportJson, served, "config_after")) << served;
    }
    const std::string card = std::string(SERVED_DEVICE) + ".0";
    EXPECT_EQ(reportField(guest.reportJson, card, "pages_programmed"), std::to_string(c.pagesProgrammed));
    EXPECT_EQ(reportField(oracle.reportJson, std::string(GUEST_DEVICE) + ".0", "pages_programmed"),
              std::to_string(c.pagesProgrammed));
    EXPECT_EQ(reportField(guest.reportJson, card, "page_loads_cut_short"), "0") << "the byte-load window did not hold";

    // The functions that were not served are as the program found them.
    for (const std::string& slot : guestSlots(guest)) {
        if (slot.find(GUEST_DEVICE) == std::string::npos) {
            EXPECT_EQ(guestConfig(guest, "after", slot), guestConfig(guest, "before", slot)) << slot;
        }
    }

    checkWhatTheRunMade(c, request, guest, oracle);

    if (c.figure) {
        double start = 0, end = 0;
        std::sscanf(guest.reports.at("romsmith-uptime").c_str(), "%lf %lf", &start, &end);
        const std::string figure = writeTimeFigure(end - start, c.pagesProgrammed, 10000, storeGaps(guest.tracePath));
        std::printf("%s\n", figure.c_str());
        RecordProperty("write_time", figure);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QemuCard, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CardCase>& info) { return info.param.name; });

}  // namespace
