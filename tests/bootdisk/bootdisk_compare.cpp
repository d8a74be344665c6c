#include "bootdisk_compare.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr const char* BACKUP_LINE = "romsmith: backup of the card's EPROM written to ";

}  // namespace

std::string withPlaceMasked(std::string text, const std::string& sign, const std::string& end) {
    for (std::size_t at = text.find(sign); at != std::string::npos; at = text.find(sign, at + 1)) {
        const std::size_t from = at + sign.size();
        const std::size_t lineEnd = text.find('\n', from);
        const std::size_t to = std::min(text.find(end, from), lineEnd);
        text.replace(from, to - from, "<place>");
    }
    return text;
}

std::string withBackupPlacesMasked(const std::string& text) {
    return withPlaceMasked(withPlaceMasked(withPlaceMasked(withPlaceMasked(text, BACKUP_LINE),
                                                           "are taken from its backup "),
                                           "romsmith: the backup ", " holds the board's"),
                           "write back the sound backup ", " with -r");
}

std::string runMembers(const std::string& json) {
    const std::size_t from = json.find("  \"outcome\"");
    const std::size_t backup = json.find("  \"backup\": ", from);
    if (from == std::string::npos || backup == std::string::npos) return "no run members in: " + json;
    std::string members = json.substr(from, json.find('\n', backup) - from);
    const std::size_t value = members.find("\"backup\": \"");
    if (value != std::string::npos) {
        members.replace(value + 11, members.find('"', value + 11) - value - 11, "<backup>");
    }
    while (!members.empty() && (members.back() == '\n' || members.back() == '}')) members.pop_back();
    return members;
}

std::string deviceField(const std::string& json, const std::string& slot, const std::string& key) {
    const std::size_t device = json.find("\"slot\": \"" + slot + "\"");
    if (device == std::string::npos) return "";
    const std::size_t at = json.find("\"" + key + "\": \"", device);
    if (at == std::string::npos || at > json.find('}', device)) return "";
    const std::size_t from = at + key.size() + 5;
    return json.substr(from, json.find('"', from) - from);
}

std::string deviceNumber(const std::string& json, const std::string& slot, const std::string& key) {
    const std::size_t device = json.find("\"slot\": \"" + slot + "\"");
    if (device == std::string::npos) return "";
    const std::size_t at = json.find("\"" + key + "\": ", device);
    if (at == std::string::npos || at > json.find('}', device)) return "";
    const std::size_t from = at + key.size() + 4;
    return json.substr(from, json.find_first_not_of("0123456789", from) - from);
}

void expectNothingStoredWithoutBackup(const BootdiskRun& guest, const std::vector<std::uint8_t>& before) {
    ASSERT_EQ(guest.failure, "");
    EXPECT_NE(guest.serial.find("romsmith: no backup of the card's EPROM could be kept on the boot disk: disk status "
                                "0x"),
              std::string::npos)
        << guest.serial;
    EXPECT_NE(guest.serial.find("; nothing was written to the card\n"), std::string::npos);
    EXPECT_EQ(guest.serial.find("romsmith: writing the "), std::string::npos) << guest.serial;
    EXPECT_NE(guest.serial.find("romsmith: the run's record could not be written to the boot disk"), std::string::npos);
    EXPECT_TRUE(guest.eprom == before) << "the EPROM changed";
    EXPECT_EQ(guest.programStatus, 1) << guest.serverErr;
}
