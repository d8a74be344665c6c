// What the inspector reads from generated images: the fields, both checksum
// rules and the PCI data structure.
#include <gtest/gtest.h>

#include <vector>

#include "image_builder.h"
#include "inspect/image_report.h"

namespace {

// Skips the file loader: the bytes go straight to describeImage, marked as loaded, with the
// vector's size as the file length. An empty vector therefore stands for an empty file.
ImageReport describe(const std::vector<std::uint8_t>& image) {
    return describeImage(image, static_cast<std::int32_t>(image.size()), LoadState::Loaded);
}

// Major 2 and minor 14 differ, as do the two bytes of 0xBEEF, so swapped fields or a swapped byte
// order would show. The PCI vendor ID is left to the builder's default, and the pair 7A7A:0046
// yields the chip name.
TEST(ImageReport, ReadsEveryFieldOfASoundImage) {
    ImageSpec spec;
    spec.versionMajor = 2;
    spec.versionMinor = 14;
    spec.memoryClock = 0x53;
    spec.subsystemVendorId = 0x1234;
    spec.subsystemBoardId = 0xBEEF;
    spec.pciDeviceId = 0x0046;
    ImageReport r = describe(buildImage(spec));
    EXPECT_TRUE(r.passes);
    EXPECT_TRUE(r.signature);
    EXPECT_TRUE(r.checksumPasses);
    EXPECT_EQ(r.length, 32768);
    EXPECT_EQ(r.versionMajor, 2);
    EXPECT_EQ(r.versionMinor, 14);
    EXPECT_EQ(r.memoryClock, 0x53);
    EXPECT_EQ(r.subsystemVendorId, 0x1234);
    EXPECT_EQ(r.subsystemBoardId, 0xBEEF);
    EXPECT_EQ(r.pciVendorId, 0x7A7A);
    EXPECT_EQ(r.pciDeviceId, 0x0046);
    ASSERT_NE(r.chipName, nullptr);
    EXPECT_STREQ(r.chipName, "Corvanta MA");
}

struct ChipCase {
    std::uint16_t vendor;
    std::uint16_t device;
    const char* name;  // null: no supported chip
};

TEST(ImageReport, NamesTheSupportedChipOnlyWhenVendorAndDeviceBothMatch) {
    const ChipCase cases[] = {
        {0x7A7A, 0x0042, "Corvanta KA"},
        {0x1B6E, 0x7A42, "Corvanta KA"},  // the same chip under another vendor's IDs
        {0x7A7A, 0x0047, "Corvanta MW"},
        {0x7A7A, 0x7A42, nullptr},        // that device ID under the maker's vendor ID
        {0x1B6E, 0x0042, nullptr},
        {0x7A7A, 0x0041, nullptr},        // the companion chip is no card
        {0x0000, 0x0000, nullptr},        // the table's end row names nothing
    };
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.device);
        ImageSpec spec;
        spec.pciVendorId = c.vendor;
        spec.pciDeviceId = c.device;
        std::vector<std::uint8_t> image = buildImage(spec);
        const char* name = supportedChipName(image.data());
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
        // romsmith writes an image for no supported chip only with -&: that fails the verdict.
        ImageReport r = describe(image);
        // Signature and checksum pass for each pair, since the builder makes a sound image around
        // it; the chip counts only for verdictPasses. For 7A7A:0041 that gives passes true and
        // verdictPasses false.
        EXPECT_TRUE(r.passes);
        EXPECT_EQ(r.verdictPasses, c.name != nullptr);
    }
}

// One way to alter an image after it is built, with the result expected from each rule:
// programPasses for the sum over the first 32 KB, pciRule for the sum over the length that byte 2
// declares in units of 512. A null spoil leaves the image as built.
struct ChecksumCase {
    const char* name;
    std::int32_t length;
    void (*spoil)(std::vector<std::uint8_t>&);
    bool programPasses;
    PciRomRule pciRule;
};

// Index 40000 lies behind the first 32768 bytes, so a change there leaves the program's sum alone
// but moves the sum over 65536 bytes by 16, up or down; index 100 lies in both spans. Rows that
// set byte 2 repair byte 6 afterwards, since byte 2 is itself part of the sum and would otherwise
// fail the program's rule too.
const ChecksumCase kChecksumCases[] = {
    {"32 KB: both rules cover the same bytes", 32768, nullptr, true, PciRomRule::Holds},
    {"1 KB: the zeros behind it change neither sum", 1024, nullptr, true, PciRomRule::Holds},
    {"64 KB: the second half breaks only the PCI rule", 65536,
     [](std::vector<std::uint8_t>& b) { b[40000] ^= 0x10; }, true, PciRomRule::Fails},
    {"64 KB: the first half breaks both", 65536,
     [](std::vector<std::uint8_t>& b) { b[100] ^= 0x10; }, false, PciRomRule::Fails},
    {"64 KB with a sum of 0 over all of it", 65536,
     [](std::vector<std::uint8_t>& b) {
         // Two changes beyond 32 KB that cancel out keep both sums.
         b[40000] = static_cast<std::uint8_t>(b[40000] + 9);
         // Both bytes wrap at 256, as the sum does: a 0 here becomes 247, and 9 + 247 = 256 counts
         // as 0.
         b[50000] = static_cast<std::uint8_t>(b[50000] - 9);
     },
     true, PciRomRule::Holds},
    {"length byte 0", 32768, [](std::vector<std::uint8_t>& b) { b[2] = 0; fixProgramChecksum(b); }, true,
     PciRomRule::NoLength},
    {"length byte larger than the file", 1024, [](std::vector<std::uint8_t>& b) { b[2] = 3; fixProgramChecksum(b); },
     true, PciRomRule::FileShorter},
    {"wrong checksum byte", 32768, [](std::vector<std::uint8_t>& b) { b[6] ^= 0x01; }, false, PciRomRule::Fails},
};

TEST(ImageReport, ChecksumRulesAreJudgedEachOnItsOwnSpan) {
    for (const ChecksumCase& c : kChecksumCases) {
        SCOPED_TRACE(c.name);
        ImageSpec spec;
        spec.length = c.length;
        std::vector<std::uint8_t> image = buildImage(spec);
        if (c.spoil) c.spoil(image);
        ImageReport r = describe(image);
        EXPECT_EQ(r.checksumPasses, c.programPasses);
        // No row touches the signature, so the checksum alone decides passes; a failed PCI rule
        // does not count against the image.
        EXPECT_EQ(r.passes, c.programPasses);
        EXPECT_EQ(r.pciRom.state, c.pciRule);
        EXPECT_EQ(r.pciRom.length, image[2] * 512);
        // With NoLength there is no span to add up, and with FileShorter the span would run past
        // the end of the vector: byte 2 = 3 declares 1536 bytes, the file has 1024.
        if (c.pciRule == PciRomRule::Holds || c.pciRule == PciRomRule::Fails) {
            EXPECT_EQ(r.pciRom.sum, byteSum(image, static_cast<std::size_t>(r.pciRom.length)));
        }
        // Byte 6 as needed: the first 32 KB, zeros behind the file included, add up to 0.
        std::vector<std::uint8_t> fixed = image;
        fixed.resize(65536, 0);
        fixed[6] = r.neededChecksumByte;
        EXPECT_EQ(byteSum(fixed, 32768), 0);
    }
}

TEST(ImageReport, ProgramChecksFailWithoutSignatureAndForAnEmptyFile) {
    std::vector<std::uint8_t> image = buildImage();
    image[1] = 0xAB;
    // With the sum balanced again after the change to byte 1, the missing signature is the only
    // reason left for the image to fail.
    fixProgramChecksum(image);
    ImageReport r = describe(image);
    EXPECT_FALSE(r.signature);
    EXPECT_TRUE(r.checksumPasses);
    EXPECT_FALSE(r.passes);

    ImageReport empty = describe({});
    EXPECT_EQ(empty.length, 0);
    EXPECT_FALSE(empty.signature);
    EXPECT_FALSE(empty.checksumPasses) << "an empty file has no checksum to pass, though its buffer's zeros add up";
    EXPECT_FALSE(empty.passes);
    EXPECT_EQ(empty.pcir.state, PcirState::BeyondEnd);
}

// The structure sits at 0x80 here, so its vendor and device IDs, 4 and 6 bytes in, are the very
// bytes at 0x84 and 0x86 that the program reads. The lengths agree as well: 64 units of 512 bytes
// make the 32768 of the header.
TEST(ImageReport, PciDataStructureAtTheFixedPlaceAgreesWithTheFixedFields) {
    ImageSpec spec;
    spec.classCode = 0x030001;
    spec.codeType = 3;
    spec.indicator = 0x00;
    ImageReport r = describe(buildImage(spec));
    ASSERT_EQ(r.pcir.state, PcirState::Found);
    EXPECT_EQ(r.pcir.pointer, 0x80);
    EXPECT_EQ(r.pcir.vendorId, 0x7A7A);
    EXPECT_EQ(r.pcir.deviceId, 0x0042);
    EXPECT_EQ(r.pcir.classCode, 0x030001u);
    EXPECT_EQ(r.pcir.imageLengthUnits, 64);
    EXPECT_EQ(r.pcir.structureLength, 0x18);
    EXPECT_EQ(r.pcir.codeType, 3);
    EXPECT_STREQ(pciCodeTypeName(r.pcir.codeType), "EFI");
    EXPECT_FALSE(r.pcir.lastImage);
    EXPECT_TRUE(r.pcirAgreesWithFixedIds);
    EXPECT_TRUE(r.pcirLengthAgreesWithHeader);
}

TEST(ImageReport, PciDataStructureElsewhereIsComparedWithTheFixedFields) {
    ImageSpec spec;
    // Away from 0x80 the structure no longer shares its bytes with the fixed fields, so the two
    // can disagree.
    spec.pcirPointer = 0x200;
    std::vector<std::uint8_t> image = buildImage(spec);
    image[0x204] = 0x34;  // the structure names vendor 0x7A34; the program reads 0x7A7A at 0x84
    image[0x210] = 65;    // and one 512-byte unit more than the header
    fixProgramChecksum(image);
    ImageReport r = describe(image);
    ASSERT_EQ(r.pcir.state, PcirState::Found);
    EXPECT_EQ(r.pcir.pointer, 0x200);
    EXPECT_EQ(r.pcir.vendorId, 0x7A34);
    EXPECT_EQ(r.pciVendorId, 0x7A7A);
    EXPECT_FALSE(r.pcirAgreesWithFixedIds);
    EXPECT_FALSE(r.pcirLengthAgreesWithHeader);
    EXPECT_TRUE(r.pcir.lastImage);
}

struct PointerCase {
    const char* name;
    std::int32_t length;
    std::uint16_t pointer;
    PcirState state;
};

// The structure takes 0x18 = 24 bytes and has to fit whole: at 1000 it ends with byte 1023 of a
// 1024-byte file, at 1001 it would need byte 1024.
TEST(ImageReport, PciDataStructureIsLookedForOnlyWithinTheFile) {
    const PointerCase cases[] = {
        {"structure ends at the file's last byte", 1024, 1024 - 0x18, PcirState::Found},
        {"structure one byte past the end", 1024, 1024 - 0x17, PcirState::BeyondEnd},
        {"pointer far beyond the file", 1024, 0xFFFF, PcirState::BeyondEnd},
        {"pointer at 0: the header is no PCIR", 1024, 0, PcirState::NoSignature},
        {"file too short to hold the pointer", 0x19, 0, PcirState::BeyondEnd},
    };
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSpec spec;
        spec.length = c.length;
        std::vector<std::uint8_t> image = buildImage(spec);
        // The pointer takes two bytes, 0x18 and 0x19. The file of 0x19 = 25 bytes ends after the
        // first, so writing the second would leave the vector.
        if (c.length >= 0x1A) {
            image[0x18] = static_cast<std::uint8_t>(c.pointer);
            image[0x19] = static_cast<std::uint8_t>(c.pointer >> 8);
        }
        if (c.state == PcirState::Found) {
            const std::size_t p = c.pointer;
            image[p] = 'P';
            image[p + 1] = 'C';
            image[p + 2] = 'I';
            image[p + 3] = 'R';
        }
        ImageReport r = describe(image);
        EXPECT_EQ(r.pcir.state, c.state);
    }
}

}  // namespace
