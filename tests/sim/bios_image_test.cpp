// The BIOS image generator, checked against the program's own image code.
#include <gtest/gtest.h>

#include "image/image_file.h"
#include "image/image_layout.h"
#include "sim/bios_image.h"
#include "sim/machine.h"

// The spec gives neighbouring fields different values, so swapped offsets or swapped bytes in a
// word fail a check.
TEST(BiosImage, FieldsLieWhereTheProgramReadsThem) {
    sim::BiosImageSpec spec;
    spec.length = 0x9000;
    spec.versionMajor = 3;
    spec.versionMinor = 14;
    spec.vendorId = 0x1B6E;
    spec.deviceId = 0x7A42;
    spec.subsystemVendorId = 0x1111;
    spec.subsystemBoardId = 0x2222;
    spec.memoryClockMhz = 143;
    const std::vector<std::uint8_t> image = sim::makeBiosImage(spec);
    ASSERT_EQ(image.size(), 0x9000u);
    EXPECT_TRUE(hasRomSignature(image.data()));
    // The size byte counts 512-byte blocks: 0x9000 is 36864 bytes, or 72 blocks.
    EXPECT_EQ(image[2], 0x48);  // 0x9000 / 512
    EXPECT_EQ(image[IMAGE_VERSION_MAJOR_OFFSET], 3);
    EXPECT_EQ(image[IMAGE_VERSION_MINOR_OFFSET], 14);
    EXPECT_EQ(image[IMAGE_MEMORY_CLOCK_OFFSET], 143);
    EXPECT_EQ(imageWord(image.data(), IMAGE_SUBSYSTEM_VENDOR_OFFSET), 0x1111);
    EXPECT_EQ(imageWord(image.data(), IMAGE_SUBSYSTEM_BOARD_OFFSET), 0x2222);
    EXPECT_EQ(imageWord(image.data(), IMAGE_PCI_VENDOR_OFFSET), 0x1B6E);
    EXPECT_EQ(imageWord(image.data(), IMAGE_PCI_DEVICE_OFFSET), 0x7A42);
    // The PCI data structure, found the way a system BIOS finds it.
    const std::uint16_t pcir = imageWord(image.data(), 0x18);
    // The word at 0x18 is the offset of the structure from the start of the image; the checks
    // below are relative to it.
    EXPECT_EQ(pcir, 0x80);
    EXPECT_EQ(std::string(image.begin() + pcir, image.begin() + pcir + 4), "PCIR");
    EXPECT_EQ(image[pcir + 0x0F], 0x03);  // display controller
    EXPECT_EQ(image[pcir + 0x14], 0x00);  // x86 code
    // The structure repeats the image length in 512-byte blocks, so it must agree with byte 2.
    EXPECT_EQ(imageWord(image.data(), pcir + 0x10), 0x48);
}

TEST(BiosImage, TheChecksumHoldsOverTheSpanTheProgramChecks) {
    // Runs from the shortest length the generator accepts to the longest, with 0x8000 between them
    // as the point where the span stops growing.
    for (std::uint32_t length : {0x100u, 0x4000u, 0x8000u, 0xC000u, 0x10000u}) {
        sim::BiosImageSpec spec;
        spec.length = length;
        std::vector<std::uint8_t> image = sim::makeBiosImage(spec);
        // An image of 0x4000 bytes is summed whole, one of 0xC000 over its first 0x8000 bytes.
        const std::int32_t span = static_cast<std::int32_t>(std::min(length, 0x8000u));
        EXPECT_EQ(checksumByteFor(image.data(), span), image[6]) << length;
        // Zero padding adds nothing to the sum, so the full span must give the same byte as the
        // shorter one.
        image.resize(0x10000, 0);  // as ImageBuffer holds a shorter file
        EXPECT_EQ(checksumByteFor(image.data(), CHECKSUM_SPAN), image[6]) << length;
        spec.validChecksum = false;
        const std::vector<std::uint8_t> bad = sim::makeBiosImage(spec);
        // Shows that validChecksum = false really spoils the byte, so a test that asks for a bad
        // image gets one.
        EXPECT_NE(checksumByteFor(bad.data(), span), bad[6]) << length;
    }
}

TEST(BiosImage, LengthsOutsideTheRangeGiveNothing) {
    sim::BiosImageSpec spec;
    // One below 0x100 and, further down, one above 0x10000: the nearest lengths that must be
    // refused.
    spec.length = 0xFF;
    EXPECT_TRUE(sim::makeBiosImage(spec).empty());
    spec.length = 0x10001;
    EXPECT_TRUE(sim::makeBiosImage(spec).empty());
}

TEST(BiosImage, PagesDifferFromEachOther) {
    const std::vector<std::uint8_t> image = sim::makeBiosImage({});
    // Compares each 128-byte page with the one before it, beginning with page 3 against page 2, at
    // offset 0x100. Equal neighbours would hide a page written twice or to the wrong place.
    for (std::size_t page = 3; page < image.size() / 128; ++page) {
        ASSERT_FALSE(std::equal(image.begin() + 128 * (page - 1), image.begin() + 128 * page,
                                image.begin() + 128 * page))
            << page;
    }
}

TEST(BiosImage, TheDefaultMachinesEpromHoldsAValidVersionOneBiosForItsCard) {
    sim::Machine machine(sim::defaultMachine());
    const std::vector<sim::DeviceInfo> devices = machine.devices();
    // Fatal, because devices[1] is taken next.
    ASSERT_EQ(devices.size(), 2u);
    const sim::DeviceInfo& card = devices[1];
    EXPECT_EQ(card.slot, (sim::PciSlot{1, 0, 0}));
    EXPECT_EQ(card.vendorId, 0x7A7A);
    EXPECT_EQ(card.deviceId, 0x0042);
    const std::vector<std::uint8_t> rom = machine.eprom(card.slot);
    // The whole EPROM comes back, 64 KB; the size is settled before the reads by offset below.
    ASSERT_EQ(rom.size(), 0x10000u);
    EXPECT_TRUE(hasRomSignature(rom.data()));
    EXPECT_EQ(checksumByteFor(rom.data(), CHECKSUM_SPAN), rom[IMAGE_CHECKSUM_OFFSET]);
    EXPECT_EQ(rom[IMAGE_VERSION_MAJOR_OFFSET], 1);
    EXPECT_EQ(rom[IMAGE_VERSION_MINOR_OFFSET], 0);
    // The image must name the same IDs as the card's configuration space, or it would be a BIOS
    // for another card.
    EXPECT_EQ(imageWord(rom.data(), IMAGE_PCI_VENDOR_OFFSET), card.vendorId);
    EXPECT_EQ(imageWord(rom.data(), IMAGE_PCI_DEVICE_OFFSET), card.deviceId);
    // Register 0x30 is the expansion ROM base address, and bit 0 is its enable bit.
    EXPECT_EQ(machine.configDword(card.slot, 0x30) & 1, 0u);  // the ROM decoder starts off
}
