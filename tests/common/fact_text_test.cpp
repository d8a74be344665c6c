// The one form of each fact that every program's own lines, lists and
// tables write: a card's IDs as lspci writes them, a flash part's codes as
// the JSON writes them, one phrase for a BIOS that fails the checks; and the
// Ansible role's table writing the same.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/fact_text.h"
#include "common/hex_text.h"

namespace {

TEST(FactText, EachFactHasOneForm) {
    const struct {
        std::uint16_t vendor, device;
        const char* ids;
    } cards[] = {
        {0x7A7A, 0x0042, "7a7a:0042"},
        {0x0000, 0x0001, "0000:0001"},
        {0xFFFF, 0xFFFF, "ffff:ffff"},
        {0x8086, 0x100E, "8086:100e"},
    };
    for (const auto& c : cards) {
        char text[PCI_IDS_TEXT_SIZE];
        pciIdsText(c.vendor, c.device, text);
        EXPECT_STREQ(text, c.ids);
    }
    const struct {
        std::uint8_t manufacturer, device;
        const char* codes;
    } parts[] = {
        {0x1F, 0x5D, "manufacturer 0x1f, device 0x5d"},
        {0x00, 0xFF, "manufacturer 0x00, device 0xff"},
        {0xBF, 0xB5, "manufacturer 0xbf, device 0xb5"},
    };
    for (const auto& p : parts) {
        char text[PART_CODES_TEXT_SIZE];
        partCodesText(p.manufacturer, p.device, text);
        EXPECT_STREQ(text, p.codes);
        // The JSON's "manufacturer" member is the same code.
        EXPECT_NE(std::string(text).find("manufacturer " + hexByte(p.manufacturer) + ","), std::string::npos);
    }
    EXPECT_STREQ(BIOS_FAILS_CHECKS, "fails the checks");
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FactText, TheRolesTableWritesThemTheSameWay) {
    const std::string cards =
        readText(std::string(ROMSMITH_SOURCE_DIR) + "/deploy/ansible/roles/romsmith/filter_plugins/romsmith_cards.py");
    ASSERT_FALSE(cards.empty());
    EXPECT_NE(cards.find(std::string("BIOS_FAILS_CHECKS = \"") + BIOS_FAILS_CHECKS + "\""), std::string::npos);
    // card_text: the slot, then the IDs as pciIdsText writes them.
    EXPECT_NE(cards.find("text = \"%s %04x:%04x\" % (card[\"slot\"]"), std::string::npos);
}

}  // namespace
