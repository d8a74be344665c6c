// How the host options tell the flash part: in a line, in JSON, and the
// whole table of parts for --flash-parts.
#pragma once

#include <string>

#include "eprom/part_identification.h"

class JsonWriter;

namespace hostopts {

// "AT29C512 (manufacturer 0x1F, device 0x5D)", "not in the table
// (manufacturer 0x12, device 0x34)", "no product ID" or "took the
// product-ID commands as data (...)", saying whether the bytes they changed
// were stored back.
std::string flashPartSummary(const PartIdentity& identity);

// {"name", "manufacturer", "device", "product_id", "took_commands_as_data"};
// null when the part was not asked.
void writeFlashPartObject(JsonWriter& json, const PartIdentity* identity);

// --flash-parts: the table as text or as JSON.
std::string flashPartsText();
std::string flashPartsJson();

}  // namespace hostopts
