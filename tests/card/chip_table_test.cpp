// The chip table's lookups: both IDs for a supported chip, the device ID
// alone for the chip kind.
#include <gtest/gtest.h>

#include "card/chip_table.h"

namespace {

TEST(ChipTable, FindChipNeedsBothIds) {
    const struct {
        std::uint16_t vendorId, deviceId;
        const char* name;  // null: not supported
    } cases[] = {
        {0x7A7A, 0x0042, "Corvanta KA"},
        {0x1B6E, 0x7A42, "Corvanta KA"},
        {0x7A7A, 0x0047, "Corvanta MW"},
        {0x1B6E, 0x0042, nullptr},
        {0x7A7A, 0x7A42, nullptr},
        {0x7A7A, COMPANION_DEVICE_ID, nullptr},
        {0x0000, 0x0000, nullptr},  // the end row is no chip
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendorId << ":" << c.deviceId);
        const ChipEntry* chip = findChip(c.vendorId, c.deviceId);
        if (c.name == nullptr) {
            EXPECT_EQ(chip, nullptr);
        } else {
            ASSERT_NE(chip, nullptr);
            EXPECT_STREQ(chip->displayName, c.name);
            EXPECT_EQ(chip->vendorId, c.vendorId);
        }
    }
}

TEST(ChipTable, ChipKindComesFromTheDeviceIdAlone) {
    EXPECT_EQ(chipKindOf(0x0042), ChipKind::DummyTarget);
    EXPECT_EQ(chipKindOf(0x7A42), ChipKind::DummyTarget);
    EXPECT_EQ(chipKindOf(0x0045), ChipKind::DummyTarget);
    EXPECT_EQ(chipKindOf(0x1234), ChipKind::Unlisted);
    EXPECT_EQ(chipKindOf(0x0000), ChipKind::Unlisted);
}

}  // namespace
