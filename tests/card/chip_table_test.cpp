// The chip table's lookups: both IDs for a supported chip, the device ID
// alone for the chip kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "card/chip_table.h"
#include "support/file_contents.h"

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

// The bash completion offers a PC's cards for -d and --slot from sysfs, by
// a list of the supported IDs of its own: it must be the table's, in the
// table's order, which is the order of the -d numbers.
TEST(ChipTable, TheCompletionKnowsTheTablesChipsInItsOrder) {
    const std::string script = readText(std::string(ROMSMITH_SOURCE_DIR) + "/packaging/completion/romsmith.bash");
    const std::string start = "\n_romsmith_chip_ids=\"";
    const std::size_t at = script.find(start);
    ASSERT_NE(at, std::string::npos) << "the completion names the chips' IDs";
    const std::size_t from = at + start.size();
    const std::string listed = script.substr(from, script.find('"', from) - from);
    std::string table;
    for (const ChipEntry* chip = ChipTable; chip->deviceId != 0; ++chip) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "%s%04x:%04x", table.empty() ? "" : " ", chip->vendorId, chip->deviceId);
        table += ids;
    }
    EXPECT_EQ(listed, table);
}

}  // namespace
