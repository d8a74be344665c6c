// The TOML library sees no byte outside ASCII and no control character (such
// inputs crash toml++ 3.3 in a Debug or sanitizer build): they are refused
// with the file and line, but in comments; strings write them as escapes.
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

TEST(TomlScreen, RefusesWhatTheLibraryMustNotSeeWithFileAndLine) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        const char* message;
    } rows[] = {
        {"[\0\x04"s, "bad.toml:1: control character 0x00"},  // an assertion in the library
        {"\xcb\x92"s, "bad.toml:1: a character outside ASCII is allowed only in comments (in a string: \\uXXXX)"},
        {"[bios]\n\xc4\x80 = 1\n"s, "bad.toml:2: a character outside ASCII"},  // U+0100 starting a line
        {"[bios]\nlast_bus = 1\xc4\x80\n"s, "bad.toml:2: a character outside ASCII"},
        {"[[device]]\nslot = \"\xc4\x80\"\n"s, "bad.toml:2: a character outside ASCII"},
        {"[[device]]\nslot = '''\n\xc3\xa4'''\n"s, "bad.toml:3: a character outside ASCII"},
        {"[bios]\n\"n\xc3\xa4me\" = 1\n"s, "bad.toml:2: a character outside ASCII"},
        {"[[device]]\nslot = \"\\\"#\xc3\xa4\"\n"s, "bad.toml:2: a character outside ASCII"},  // no comment in a string
        // A run of quotes that the library reads otherwise than TOML's grammar (found by fuzzing).
        {"ce_id = 0o004'''''''''''''\xcb\x92'''' \"01:0@S"s, "bad.toml:1: a character outside ASCII"},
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

TEST(TomlScreen, CommentsMayHoldAnyCharacterAndStringsTheirEscapes) {
    sim::MachineDescription description;
    std::string error;
    EXPECT_TRUE(sim::parseMachineText("# Pr\xc3\xbc" "fstand \xe2\x80\x94 a bench\r\n[bios]\r\nlast_bus = 2 # zw\xc3\xa9i\n",
                                      "ok.toml", "", description, error))
        << error;
    EXPECT_EQ(description.bios.lastBus, 2);
    // An escape reaches the machine-file reader, which names the key and quotes the text.
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"[[device]]\nslot = \"\\u00e4\\u0100\"\n", "bad.toml:2: device[0].slot: \"\xc3\xa4\xc4\x80\" is no slot"},
        {"[[device]]\nslot = \"\"\"\\u00e4\n\"\"\"\"\"\n", "bad.toml:2: device[0].slot: \"\xc3\xa4\n\"\"\" is no slot"},
        {"[bios]\n\"n\\u00e4me\" = 1\n", "bad.toml:2: bios.n\xc3\xa4me: unknown key"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(errorOf(row.text).rfind(row.message, 0), 0u) << "got: " << errorOf(row.text);
    }
}

// The library recurses once per level of a dotted key: a table header or key
// deeper than its limit on nested arrays is refused before it reads the file.
TEST(TomlScreen, RefusesAKeyDeeperThanTheNestingLimit) {
    const auto levels = [](std::size_t n, const std::string& segment = "a") {
        std::string key = segment;
        for (std::size_t i = 1; i < n; ++i) key += "." + segment;
        return key;
    };
    const std::string deep = "bad.toml:2: a table header or dotted key of more than 256 levels";
    const struct {
        std::string text;
        std::string message;
    } rows[] = {
        {"[bios]\n[" + levels(257) + "]\n", deep},
        {"[bios]\n[[" + levels(257) + "]]\n", deep},
        {"[bios]\n" + levels(257) + " = 1\n", deep},
        {"[bios]\n" + levels(257, "\"q\"") + " = 1\n", deep},  // quoted segments count too
        {"[bios]\nx = { " + levels(257, " a ") + " = 1 }\n", deep},
        {"[bios]\n[" + levels(256) + "]\n", "bad.toml:2: a: unknown key"},  // the limit itself is read
    };
    for (const auto& row : rows) {
        EXPECT_EQ(errorOf(row.text).rfind(row.message, 0), 0u) << "got: " << errorOf(row.text);
    }
    // Dots in values and in strings are no levels.
    std::string values = "[bios]\nlast_bus = 1\n# " + levels(300) + "\n[[device]]\nslot = \"" + levels(300) + "\"\n";
    sim::MachineDescription description;
    std::string error;
    sim::parseMachineText(values, "ok.toml", "", description, error);
    EXPECT_EQ(error.find("levels"), std::string::npos) << error;
}
