// The JSON writer's strings: well-formed UTF-8 passes through, and every byte
// that is not part of a well-formed sequence is written as the escape of a
// lone surrogate U+DC80 to U+DCFF, so that the text stays valid JSON whatever
// bytes a file name holds and the name can be had back byte for byte.
#include <gtest/gtest.h>

#include "common/json_writer.h"

namespace {

std::string written(const std::string& text) {
    JsonWriter json;
    json.value(text);
    return json.text();
}

}  // namespace

TEST(JsonWriter, StringsKeepWellFormedUtf8AndEscapeEveryOtherByte) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"two bytes", "\xC3\xA9", "\"\xC3\xA9\""},
        {"three bytes", "\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
        {"four bytes", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"overlong lead C0", "\xC0\x80", "\"\\udcc0\\udc80\""},
        {"lead F5 (beyond U+10FFFF)", "\xF5\x80\x80\x80", "\"\\udcf5\\udc80\\udc80\\udc80\""},
        {"lead F8 (no UTF-8 lead)", "\xF8\x80\x80", "\"\\udcf8\\udc80\\udc80\""},
        {"lead FF", "\xFF\x80\x80", "\"\\udcff\\udc80\\udc80\""},
        {"cut short", "\xE2\x82", "\"\\udce2\\udc82\""},
        {"surrogate", "\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},
        {"a byte among well-formed ones", "a\xE9\xC3\xA9" "b", "\"a\\udce9\xC3\xA9" "b\""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(written(row.in), row.out) << row.name;
    }
}
