// The card match and the rewrite of an image's personal fields.
#include <gtest/gtest.h>

#include <cstring>

#include "image/image_file.h"
#include "image/personalise.h"

namespace {

// The sum wraps at 256. A span whose checksum byte is right adds up to 0.
std::uint8_t sumOf(const std::uint8_t* bytes, std::int32_t count) {
    std::uint8_t sum = 0;
    for (std::int32_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

// The image and the ROM in place as a run's buffers hold them.
std::uint8_t ImageBuffer[IMAGE_MAX_LENGTH];
std::uint8_t RomBuffer[IMAGE_MAX_LENGTH];

// The buffers are shared by the tests of this file and keep their contents from one case to the
// next, so each setup starts by clearing them.
void clearBuffers() {
    std::memset(ImageBuffer, 0, sizeof ImageBuffer);
    std::memset(RomBuffer, 0, sizeof RomBuffer);
}

// An image with its own personal fields and a ROM in place with others.
void setUpBuffers(std::int32_t length) {
    clearBuffers();
    for (std::int32_t i = 0; i < length; ++i) ImageBuffer[i] = static_cast<std::uint8_t>(i * 5 + 9);
    ImageBuffer[0] = 0x55;
    ImageBuffer[1] = 0xAA;
    // The image and the ROM get different values for each field, so a result tells which of the
    // two it came from.
    setImageWord(ImageBuffer, IMAGE_SUBSYSTEM_VENDOR_OFFSET, 0x1111);
    setImageWord(ImageBuffer, IMAGE_SUBSYSTEM_BOARD_OFFSET, 0x2222);
    ImageBuffer[IMAGE_MEMORY_CLOCK_OFFSET] = 66;
    // These ids are not the card's 7A7A:0042, so the test can see that they were rewritten.
    setImageWord(ImageBuffer, IMAGE_PCI_VENDOR_OFFSET, 0x1B6E);
    setImageWord(ImageBuffer, IMAGE_PCI_DEVICE_OFFSET, 0x7A42);
    setImageWord(RomBuffer, IMAGE_SUBSYSTEM_VENDOR_OFFSET, 0xAAAA);
    setImageWord(RomBuffer, IMAGE_SUBSYSTEM_BOARD_OFFSET, 0xBBBB);
    RomBuffer[IMAGE_MEMORY_CLOCK_OFFSET] = 90;
}

// The card 7A7A:0042 with the given options, and RomBuffer as the ROM in
// place when it is valid.
PersonaliseInput inputFor(std::int32_t vendor, std::int32_t board, std::int32_t clock, int romValid) {
    // A null pointer in the last place says there is no valid ROM to take fields from, even though
    // RomBuffer is filled.
    return PersonaliseInput{vendor, board, clock, 0x7A7A, 0x0042, romValid ? RomBuffer : nullptr};
}

// An option of 0 means it was not given. The three fields after romValid are the values expected
// in the image.
struct FieldCase {
    const char* name;
    std::int32_t vendorOption, boardOption, clockOption;
    int romValid;
    std::uint16_t vendor, board;
    std::uint8_t clock;
};

TEST(PersonaliseImage, EachFieldFromTheOptionElseTheRomElseTheImage) {
    // Words keep their low 16 bits and the clock its low 8: 0x12345 gives 0x2345, -1 gives 0xFFFF
    // and 0x1FF gives 0xFF.
    const FieldCase cases[] = {
        {"no options, valid ROM keeps the board's values", 0, 0, 0, 1, 0xAAAA, 0xBBBB, 90},
        {"no options, no valid ROM keeps the image's", 0, 0, 0, 0, 0x1111, 0x2222, 66},
        {"vendor option, board from the ROM", 0x7A7A, 0, 0, 1, 0x7A7A, 0xBBBB, 90},
        {"all options win over the ROM", 0x1234, 0x5678, 0x53, 1, 0x1234, 0x5678, 0x53},
        {"wide values: only the low bits", 0x12345, -1, 0x1FF, 0, 0x2345, 0xFFFF, 0xFF},
        {"clock option without a valid ROM", 0, 0, 0x53, 0, 0x1111, 0x2222, 0x53},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rewrite happens in place, so each case needs the image built anew.
        setUpBuffers(2048);
        personaliseImage(ImageBuffer, 2048, inputFor(c.vendorOption, c.boardOption, c.clockOption, c.romValid));
        EXPECT_EQ(imageWord(ImageBuffer, IMAGE_SUBSYSTEM_VENDOR_OFFSET), c.vendor);
        EXPECT_EQ(imageWord(ImageBuffer, IMAGE_SUBSYSTEM_BOARD_OFFSET), c.board);
        EXPECT_EQ(ImageBuffer[IMAGE_MEMORY_CLOCK_OFFSET], c.clock);
        // The PCI ids come from the card whatever the options and the ROM say.
        EXPECT_EQ(imageWord(ImageBuffer, IMAGE_PCI_VENDOR_OFFSET), 0x7A7A);
        EXPECT_EQ(imageWord(ImageBuffer, IMAGE_PCI_DEVICE_OFFSET), 0x0042);
        // At 2048 bytes the image is shorter than the checksum span, so all of it must add up to
        // 0.
        EXPECT_EQ(sumOf(ImageBuffer, 2048), 0);
    }
}

TEST(PersonaliseImage, ChecksumCoversTheSmallerOfLengthAnd32K) {
    for (std::int32_t length : {100, 1024, 32768, 40000, 65536}) {
        SCOPED_TRACE(length);
        setUpBuffers(length);
        personaliseImage(ImageBuffer, length, inputFor(0, 0, 0, 1));
        std::int32_t span = length < CHECKSUM_SPAN ? length : CHECKSUM_SPAN;
        EXPECT_EQ(sumOf(ImageBuffer, span), 0);
        // Fields lie at fixed offsets even beyond a short image's length.
        EXPECT_EQ(imageWord(ImageBuffer, IMAGE_PCI_VENDOR_OFFSET), 0x7A7A);
        if (length >= 0x88) {
            EXPECT_EQ(validateImage(messagesOr(nullptr), ImageBuffer, "image"), 1) << "a personalised image passes the image check again";
        }
    }
}

// The buffer holds nothing but the four id bytes, so a match does not depend on the signature or
// the checksum.
TEST(ImageMatchesCard, ComparesBothIdsLittleEndian) {
    clearBuffers();
    // The vendor 7A7A reads the same in either byte order, so the device carries the order test:
    // 42 00 is 0x0042, while 00 42 is 0x4200. The last row has the right device under another
    // vendor.
    const struct {
        std::uint8_t bytes[4];
        bool matches;
    } cases[] = {
        {{0x7A, 0x7A, 0x42, 0x00}, true},
        {{0x7A, 0x7A, 0x00, 0x42}, false},
        {{0x7A, 0x7A, 0x43, 0x00}, false},
        {{0x6E, 0x1B, 0x42, 0x00}, false},
    };
    for (const auto& c : cases) {
        // One copy sets both ids, as the device word directly follows the vendor word.
        std::memcpy(ImageBuffer + IMAGE_PCI_VENDOR_OFFSET, c.bytes, 4);
        EXPECT_EQ(imageMatchesCard(ImageBuffer, 0x7A7A, 0x0042), c.matches);
    }
}

}  // namespace
