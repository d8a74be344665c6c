// What TOML forbids outside strings and comments is refused before the TOML
// library sees it (two such inputs crash toml++ 3.3 in a Debug or sanitizer
// build); what it allows there still reads.
#include <gtest/gtest.h>

#include "sim/virtual_pc.h"

namespace {

std::string errorOf(const std::string& text) {
    sim::MachineDescription description;
    std::string error;
    EXPECT_FALSE(sim::parseMachineText(text, "bad.toml", "", description, error)) << "accepted: " << text;
    return error;
}

}  // namespace

TEST(TomlScreen, RefusesWhatTomlForbidsWithFileAndLine) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        const char* message;
    } rows[] = {
        {"[\0\x04"s, "bad.toml:1: control character 0x00"},  // an assertion in the library
        {"\xcb\x92"s, "bad.toml:1: a character outside ASCII is allowed only in strings and comments"},
        {"[bios]\n\xc4\x80 = 1\n"s, "bad.toml:2: a character outside ASCII"},  // U+0100 starting a line
        {"[bios]\nlast_bus = 1\xc4\x80\n"s, "bad.toml:2: a character outside ASCII"},
        {"# \xff\n"s, "bad.toml:1: malformed UTF-8"},
        {"# \xc0\xaf overlong\n"s, "bad.toml:1: malformed UTF-8"},
        {"# \xed\xa0\x80 surrogate\n"s, "bad.toml:1: malformed UTF-8"},
        {"# \xf4\x90\x80\x80 above U+10FFFF\n"s, "bad.toml:1: malformed UTF-8"},
        {"# cut short \xe2\x82"s, "bad.toml:1: malformed UTF-8"},
        {"[bios]\nlast_bus = 1\r[clock]\n"s, "bad.toml:2: control character 0x0D"},
        {"[[device]]\nslot = \"01:00.0\x01\"\n"s, "bad.toml:2: control character 0x01"},
        {"[[device]]\nslot = \"\\\x7f\"\n"s, "bad.toml:2: control character 0x7F"},  // escaped, still checked
        {"[bios]\n\n# \x1b[0m\n"s, "bad.toml:3: control character 0x1B"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(errorOf(row.text).rfind(row.message, 0), 0u) << "got: " << errorOf(row.text);
    }
}

TEST(TomlScreen, CharactersOutsideAsciiReachTheReaderInStringsAndComments) {
    sim::MachineDescription description;
    std::string error;
    EXPECT_TRUE(sim::parseMachineText("# Pr\xc3\xbc" "fstand \xe2\x80\x94 a bench\r\n[bios]\r\nlast_bus = 2 # zwei\n",
                                      "ok.toml", "", description, error))
        << error;
    EXPECT_EQ(description.bios.lastBus, 2);
    // Each string reaches the machine-file reader, which names its key.
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"[[device]]\nslot = \"\xc3\xa4\"\n", "bad.toml:2: device[0].slot: \"\xc3\xa4\" is no slot"},
        {"[[device]]\nslot = '\xc3\xa4\\'\n", "bad.toml:2: device[0].slot: \"\xc3\xa4\\\" is no slot"},
        {"[[device]]\nslot = \"\\\"\xc3\xa4\"\n", "bad.toml:2: device[0].slot: \"\"\xc3\xa4\" is no slot"},
        {"[[device]]\nslot = \"\"\"\xc3\xa4\n\"\"\"\"\"\n", "bad.toml:2: device[0].slot: \"\xc3\xa4\n\"\"\" is no slot"},
        {"[[device]]\nslot = '''\xc3\xa4'''\n", "bad.toml:2: device[0].slot: \"\xc3\xa4\" is no slot"},
        {"[bios]\n\"n\xc3\xa4me\" = 1\n", "bad.toml:2: bios.n\xc3\xa4me: unknown key"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(errorOf(row.text).rfind(row.message, 0), 0u) << "got: " << errorOf(row.text);
    }
}
