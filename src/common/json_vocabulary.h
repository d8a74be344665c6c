// The one set of JSON forms that every document of the programs uses (the
// card list, the run's report, the virtual PC's report, the image report):
// the same key names and value forms for the same things. docs/json.md
// describes them for the user.
#pragma once

#include <cstdint>
#include <string>

#include "common/hex_text.h"
#include "common/json_writer.h"

// The form of every document; a reader checks it before anything else.
constexpr std::int64_t JSON_SCHEMA_VERSION = 2;

// Opens a document: its object and the "schema_version" member that leads it.
void beginJsonDocument(JsonWriter& json);

// A 16-bit PCI ID (vendor, device, subsystem vendor or board) is written as
// hexWord (common/hex_text.h) gives it: "0x7a7a".

// "0x030000": a 24-bit PCI class code.
std::string jsonClassCode(std::uint32_t value);

// "1.2": a BIOS version from its major and minor bytes.
std::string jsonVersion(std::uint8_t major, std::uint8_t minor);

// A member whose value is one of the forms above or any other text.
void jsonMember(JsonWriter& json, const char* name, const std::string& text);
void jsonMember(JsonWriter& json, const char* name, const char* textOrNull);  // null for a null pointer
void jsonMember(JsonWriter& json, const char* name, std::int64_t number);
void jsonMember(JsonWriter& json, const char* name, bool flag);
void jsonNullMember(JsonWriter& json, const char* name);
