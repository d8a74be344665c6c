// The signature and checksum tests of a BIOS image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "support/capture.h"

namespace {

TEST(Checksum, ByteForIgnoresTheCurrentChecksumByte) {
    std::uint8_t bytes[8] = {0x55, 0xAA, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(checksumByteFor(bytes, 8), 0x01);
    bytes[6] = 0x01;
    EXPECT_EQ(checksumByteFor(bytes, 8), 0x01);
    // A span that does not hold byte 6 still counts byte 6 as the base value.
    EXPECT_EQ(checksumByteFor(bytes, 2), static_cast<std::uint8_t>(0x01 - 0x55 - 0xAA));
    EXPECT_EQ(checksumByteFor(bytes, 0), 0x01);
}

// The image as a run's buffer holds it.
std::uint8_t ImageBuffer[IMAGE_MAX_LENGTH];

// Fills ImageBuffer as a load of `length` bytes would, with a valid checksum
// over the first 32 KB unless told otherwise.
void makeImage(std::int32_t length, bool validChecksum) {
    std::memset(ImageBuffer, 0, sizeof ImageBuffer);
    for (std::int32_t i = 0; i < length; ++i) ImageBuffer[i] = static_cast<std::uint8_t>(i * 13 + 1);
    ImageBuffer[0] = 0x55;
    ImageBuffer[1] = 0xAA;
    ImageBuffer[6] = checksumByteFor(ImageBuffer, CHECKSUM_SPAN);
    if (!validChecksum) ImageBuffer[6] ^= 0x40;
}

struct ValidationCase {
    const char* name;
    std::int32_t length;
    bool validChecksum;
    void (*tweak)();
    int expected;
    const char* message;  // with %s for the path
};

const ValidationCase kValidationCases[] = {
    {"512-byte image, zeros behind it", 512, true, nullptr, 1, ""},
    {"64 KB image, second half not covered", 65536, true, [] { ImageBuffer[40000] ^= 0xFF; }, 1, ""},
    {"wrong checksum", 1024, false, nullptr, 0, "Error: '%s' is a corrupt BIOS image file.\n"},
    {"checksum broken in the first 32 KB", 65536, true, [] { ImageBuffer[32767] ^= 0x01; }, 0,
     "Error: '%s' is a corrupt BIOS image file.\n"},
    {"no signature", 512, true, [] { ImageBuffer[1] = 0xAB; }, 0, "Error: '%s' is not a BIOS image file.\n"},
    {"one byte 0x55", 1, true, [] { std::memset(ImageBuffer, 0, sizeof ImageBuffer); ImageBuffer[0] = 0x55; }, 0,
     "Error: '%s' is not a BIOS image file.\n"},
};

TEST(ValidateImage, CasesGiveTheirResultAndMessage) {
    for (const auto& c : kValidationCases) {
        SCOPED_TRACE(c.name);
        makeImage(c.length, c.validChecksum);
        if (c.tweak) c.tweak();
        int result = -1;
        CapturedOutput out = captureOutput([&] { result = validateImage(messagesOr(nullptr), ImageBuffer, "my card.rom"); });
        EXPECT_EQ(result, c.expected);
        std::string expected = c.message;
        auto at = expected.find("%s");
        if (at != std::string::npos) expected.replace(at, 2, "my card.rom");
        EXPECT_EQ(out.err, expected);
        EXPECT_EQ(out.out, "");
    }
}

}  // namespace
