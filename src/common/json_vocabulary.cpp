/*
 * Writes a key and its value in one call on a JsonWriter, and formats class codes and versions as
 * text.
 */
#include "common/json_vocabulary.h"

#include <cstdio>

void beginJsonDocument(JsonWriter& json) {
    // The object stays open; the caller adds its members and ends it.
    json.beginObject();
    jsonMember(json, "schema_version", JSON_SCHEMA_VERSION);
}

std::string jsonClassCode(std::uint32_t value) {
    char text[12];
    // Bits above the 24 are dropped: 0x01030000 gives "0x030000".
    std::snprintf(text, sizeof text, "0x%06x", static_cast<unsigned>(value & 0xFFFFFF));
    return text;
}

std::string jsonVersion(std::uint8_t major, std::uint8_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

void jsonMember(JsonWriter& json, const char* name, const std::string& text) {
    json.key(name);
    json.value(text);
}

// String literals choose this overload, not the std::string or bool one.
void jsonMember(JsonWriter& json, const char* name, const char* textOrNull) {
    json.key(name);
    json.value(textOrNull);
}

void jsonMember(JsonWriter& json, const char* name, std::int64_t number) {
    json.key(name);
    json.value(number);
}

void jsonMember(JsonWriter& json, const char* name, bool flag) {
    json.key(name);
    json.value(flag);
}

void jsonNullMember(JsonWriter& json, const char* name) {
    json.key(name);
    json.null();
}
