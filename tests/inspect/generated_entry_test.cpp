// The images we make ourselves, generated and in samples/, start the way a
// PC's firmware needs: the jump at offset 3 lands on code inside the image,
// and that code returns far with the machine as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "entry_walk.h"
#include "image_builder.h"
#include "sim/bios_image.h"

namespace {

TEST(GeneratedEntry, EveryLengthReturnsToTheFirmware) {
    for (std::uint32_t length : {sim::BIOS_IMAGE_MIN_LENGTH, 0x4000u, 30000u, 0x8000u, sim::BIOS_IMAGE_MAX_LENGTH}) {
        SCOPED_TRACE(length);
        sim::BiosImageSpec spec;
        spec.length = length;
        const std::vector<std::uint8_t> image = sim::makeBiosImage(spec);
        EntryWalk walk = walkEntry(image);
        EXPECT_TRUE(walk.returnsFar) << walk.fault;
        EXPECT_LT(walk.code, length);
        // The jump leaves byte 6 to the checksum and lands past the header fields.
        EXPECT_EQ(image[3], 0xE9);
        EXPECT_GT(walk.code, 0x1Au);
    }
}

TEST(GeneratedEntry, EverySampleReturnsToTheFirmware) {
    std::vector<std::string> samples;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ROMSMITH_SOURCE_DIR) + "/samples", error)) {
        if (entry.path().extension() == ".rom") samples.push_back(entry.path().string());
    }
    ASSERT_FALSE(samples.empty());
    for (const std::string& path : samples) {
        SCOPED_TRACE(path);
        const std::vector<std::uint8_t> image = readBytes(path);
        EntryWalk walk = walkEntry(image);
        EXPECT_TRUE(walk.returnsFar) << walk.fault;
        EXPECT_LT(walk.code, image.size());
    }
}

// The walk itself tells a broken entry from a sound one.
TEST(GeneratedEntry, TheWalkRefusesWhatWouldHangOrUpsetThePc) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> entry;  // bytes from offset 3
        std::vector<std::uint8_t> code;   // bytes at 0x20
        bool returns;
    };
    const Case cases[] = {
        {"a near jump to a far return", {0xE9, 0x1A, 0x00}, {0xCB}, true},
        {"a short jump to balanced pushes", {0xEB, 0x1B}, {0x9C, 0x50, 0x53, 0x5B, 0x58, 0x9D, 0xCB}, true},
        {"a short jump back out of the image", {0xEB, 0x9B}, {0xCB}, false},
        {"no jump", {0x00, 0x00, 0x00}, {0xCB}, false},
        {"a pop into another register", {0xEB, 0x1B}, {0x50, 0x5B, 0xCB}, false},
        {"a push left behind", {0xEB, 0x1B}, {0x50, 0xCB}, false},
        {"a near return", {0xEB, 0x1B}, {0xC3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> image(0x100, 0);
        std::copy(c.entry.begin(), c.entry.end(), image.begin() + 3);
        std::copy(c.code.begin(), c.code.end(), image.begin() + 0x20);
        EXPECT_EQ(walkEntry(image).returnsFar, c.returns);
    }
}

}  // namespace
