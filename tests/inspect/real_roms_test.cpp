// The inspector on real option ROMs that Debian ships: SeaBIOS's VGA BIOS
// images and iPXE's network boot ROMs. Each file is also read here on its
// own, byte by byte, and the two readings must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "card/chip_table.h"
#include "image/personalise.h"
#include "image_builder.h"
#include "inspect/image_report.h"
#include "inspect/inspector_run.h"
#include "common/json_vocabulary.h"
#include "inspector_harness.h"
#include "support/capture.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir, const std::string& prefix, const std::string& suffix) {
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> debianRoms() {
    std::vector<std::string> roms = filesIn("/usr/share/seabios", "vgabios", ".bin");
    std::vector<std::string> ipxe = filesIn("/usr/lib/ipxe/qemu", "", ".rom");
    roms.insert(roms.end(), ipxe.begin(), ipxe.end());
    return roms;
}

std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

ImageReport inspectQuietly(const std::string& path, std::string* err = nullptr) {
    ImageReport report;
    CapturedOutput output = captureOutput([&] { report = inspectImageFile(messagesOr(nullptr), path); });
    if (err) *err = output.err;
    return report;
}

TEST(RealRoms, EveryReadingAgreesWithTheBytesOfTheFile) {
    std::vector<std::string> roms = debianRoms();
    if (roms.empty()) GTEST_SKIP() << "neither seabios nor ipxe-qemu is installed";
    for (const std::string& path : roms) {
        SCOPED_TRACE(path);
        std::string err;
        ImageReport r = inspectQuietly(path, &err);
        std::vector<std::uint8_t> raw = readBytes(path);
        ASSERT_GE(raw.size(), 0x1Au);
        EXPECT_EQ(r.length, static_cast<std::int32_t>(raw.size()));

        // The program takes at most 64 KB; its own loader says so about longer files.
        bool tooBig = raw.size() > 65536;
        EXPECT_EQ(r.load, tooBig ? LoadState::TooBig : LoadState::Loaded);
        EXPECT_EQ(err, tooBig ? "File " + path + " too big.\n" : "");

        // The program's rule: the first 32 KB of its zero-filled 64 KB buffer add up to 0.
        std::vector<std::uint8_t> held = raw;
        held.resize(std::max<std::size_t>(raw.size(), 65536), 0);
        EXPECT_TRUE(r.signature);
        EXPECT_EQ(r.checksumPasses, byteSum(held, 32768) == 0);
        EXPECT_EQ(r.passes, !tooBig && byteSum(held, 32768) == 0);

        // The PCI rule: these ROMs are made for PCs, whose firmware checks it.
        std::size_t declared = raw[2] * 512u;
        EXPECT_EQ(r.pciRom.length, static_cast<std::int32_t>(declared));
        EXPECT_EQ(r.pciRom.state, PciRomRule::Holds);
        EXPECT_EQ(byteSum(raw, declared), 0);

        // A PC calls offset 3; each of them starts with a jump to its code inside it.
        ASSERT_TRUE(raw[3] == 0xEB || raw[3] == 0xE9);
        std::uint32_t target = raw[3] == 0xEB ? static_cast<std::uint16_t>(5 + static_cast<std::int8_t>(raw[4]))
                                              : static_cast<std::uint16_t>(6 + word(raw, 4));
        EXPECT_EQ(r.entry.kind, raw[3] == 0xEB ? EntryKind::ShortJump : EntryKind::NearJump);
        EXPECT_EQ(r.entry.target, target);
        EXPECT_LT(target, raw.size());
        EXPECT_TRUE(r.entry.inside);

        EXPECT_EQ(r.versionMajor, raw[7]);
        EXPECT_EQ(r.versionMinor, raw[8]);
        EXPECT_EQ(r.memoryClock, raw[0x0A]);
        EXPECT_EQ(r.subsystemVendorId, word(raw, 0x34));
        EXPECT_EQ(r.subsystemBoardId, word(raw, 0x36));
        EXPECT_EQ(r.pciVendorId, word(raw, 0x84));
        EXPECT_EQ(r.pciDeviceId, word(raw, 0x86));

        std::size_t p = word(raw, 0x18);
        bool hasPcir = p + 0x18 <= raw.size() && std::string(raw.begin() + p, raw.begin() + p + 4) == "PCIR";
        ASSERT_EQ(r.pcir.state, hasPcir ? PcirState::Found : PcirState::NoSignature);
        if (!hasPcir) continue;
        EXPECT_EQ(r.pcir.vendorId, word(raw, p + 4));
        EXPECT_EQ(r.pcir.deviceId, word(raw, p + 6));
        EXPECT_EQ(r.pcir.classCode, static_cast<std::uint32_t>(raw[p + 0x0F] << 16 | raw[p + 0x0E] << 8 | raw[p + 0x0D]));
        EXPECT_EQ(r.pcir.imageLengthUnits, word(raw, p + 0x10));
        EXPECT_EQ(r.pcir.codeType, raw[p + 0x14]);
        EXPECT_EQ(r.pcir.lastImage, (raw[p + 0x15] & 0x80) != 0);
        // None of them is laid out for the program: their IDs are not at 0x84.
        EXPECT_FALSE(r.pcirAgreesWithFixedIds);
        EXPECT_TRUE(r.pcirLengthAgreesWithHeader);
    }
}

struct KnownRom {
    const char* path;
    std::uint16_t vendor;
    std::uint16_t device;
    std::uint32_t classCode;
    bool lastImage;
};

// QEMU's devices as their ROMs name them: the standard VGA (display class),
// and the e1000 network card, alone (pxe) or followed by an EFI image (efi).
TEST(RealRoms, PciDataStructureNamesTheDeviceTheRomIsFor) {
    const KnownRom known[] = {
        {"/usr/share/seabios/vgabios-stdvga.bin", 0x1234, 0x1111, 0x030000, true},
        {"/usr/lib/ipxe/qemu/pxe-e1000.rom", 0x8086, 0x100E, 0x020000, true},
        {"/usr/lib/ipxe/qemu/efi-e1000.rom", 0x8086, 0x100E, 0x020000, false},
    };
    int seen = 0;
    for (const KnownRom& k : known) {
        if (!std::filesystem::exists(k.path)) continue;
        ++seen;
        SCOPED_TRACE(k.path);
        ImageReport r = inspectQuietly(k.path);
        ASSERT_EQ(r.pcir.state, PcirState::Found);
        EXPECT_EQ(r.pcir.vendorId, k.vendor);
        EXPECT_EQ(r.pcir.deviceId, k.device);
        EXPECT_EQ(r.pcir.classCode, k.classCode);
        EXPECT_EQ(r.pcir.codeType, 0);
        EXPECT_EQ(r.pcir.lastImage, k.lastImage);
        EXPECT_EQ(r.chipName, nullptr);
    }
    if (seen == 0) GTEST_SKIP() << "neither seabios nor ipxe-qemu is installed";
}

// All of them in one --json run: valid JSON, one entry per file in order,
// each with the verdict and the PCI data structure of the report.
TEST(RealRoms, JsonOfAllOfThemIsValid) {
    std::vector<std::string> roms = debianRoms();
    if (roms.empty()) GTEST_SKIP() << "neither seabios nor ipxe-qemu is installed";
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), roms.begin(), roms.end());
    Outcome run = inspect(args);
    std::string expected;
    bool allPass = true;
    for (const std::string& path : roms) {
        ImageReport r = inspectQuietly(path);
        allPass = allPass && r.verdictPasses;
        expected += path + (r.passes ? " True " : " False ") +
                    (r.pcir.state == PcirState::Found ? hexWord(r.pcir.vendorId) : "None") + "\n";
    }
    EXPECT_EQ(run.status, allPass ? INSPECT_ALL_PASS : INSPECT_SOME_FAIL);
    std::string summary = pythonOnJson(run.out,
                                       "for i in d['images']:\n"
                                       "    print(i['path'], i['passes_program_checks'], i['pci_data_structure'].get('vendor_id'))");
    EXPECT_EQ(summary, expected);
}

// Some of them pass romsmith's own checks (bochs-display, ramfb, sgabios),
// yet none is made for a supported chip: on every card romsmith finds it
// refuses them without -&, so the inspector fails them too.
TEST(RealRoms, ThoseRomsmithLoadsFailAsMadeForNoSupportedChip) {
    std::vector<std::string> roms = debianRoms();
    if (std::filesystem::exists("/usr/share/qemu/sgabios.bin")) roms.push_back("/usr/share/qemu/sgabios.bin");
    int loaded = 0;
    for (const std::string& path : roms) {
        SCOPED_TRACE(path);
        ImageReport r = inspectQuietly(path);
        if (!r.passes) continue;
        ++loaded;
        for (const ChipEntry* row = ChipTable; row->deviceId != 0; ++row) {
            EXPECT_FALSE(imageMatchesCard(r.bytes.data(), row->vendorId, row->deviceId)) << row->displayName;
        }
        EXPECT_EQ(r.chipName, nullptr);
        EXPECT_FALSE(r.verdictPasses);
        Outcome run = inspect({path});
        EXPECT_EQ(run.status, INSPECT_SOME_FAIL);
        EXPECT_NE(run.out.find("  result              romsmith writes it only with -&: it is made for no supported chip\n"),
                  std::string::npos)
            << run.out;
    }
    if (roms.empty()) GTEST_SKIP() << "neither seabios nor ipxe-qemu is installed";
    EXPECT_GT(loaded, 0) << "none of Debian's ROMs passes romsmith's own checks any more";
}

// SeaBIOS's plain VGA BIOS has no PCI data structure: its pointer at 0x18 is 0.
TEST(RealRoms, IsaVgaBiosHasNoPciDataStructure) {
    const char* path = "/usr/share/seabios/vgabios-isavga.bin";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "seabios is not installed";
    ImageReport r = inspectQuietly(path);
    EXPECT_EQ(r.pcir.pointer, 0);
    EXPECT_EQ(r.pcir.state, PcirState::NoSignature);
}

}  // namespace
