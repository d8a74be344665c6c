// The JSON writer's strings: well-formed UTF-8 passes through, and every byte
// that is not part of a well-formed sequence becomes U+FFFD, so that the text
// stays valid JSON whatever bytes a file name holds.
#include <gtest/gtest.h>

#include "common/json_writer.h"

namespace {

std::string written(const std::string& text) {
    JsonWriter json;
    json.value(text);
    return json.text();
}

}  // namespace

TEST(JsonWriter, StringsKeepWellFormedUtf8AndReplaceEveryOtherByte) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"two bytes", "\xC3\xA9", "\"\xC3\xA9\""},
        {"three bytes", "\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
        {"four bytes", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"overlong lead C0", "\xC0\x80", "\"\\ufffd\\ufffd\""},
        {"lead F5 (beyond U+10FFFF)", "\xF5\x80\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"lead F8 (no UTF-8 lead)", "\xF8\x80\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"lead FF", "\xFF\x80\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"cut short", "\xE2\x82", "\"\\ufffd\\ufffd\""},
        {"surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(written(row.in), row.out) << row.name;
    }
}
