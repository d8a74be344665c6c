#include "hostopts/json_fields.h"

#include <cstdio>

#include "common/json_writer.h"

namespace hostopts {

std::string versionText(const BiosSummary& bios) {
    return std::to_string(bios.versionMajor) + "." + std::to_string(bios.versionMinor);
}

void writeBiosObject(JsonWriter& json, const std::optional<BiosSummary>& bios) {
    json.beginObject();
    json.key("valid");
    json.value(bios.has_value() && bios->valid);
    const char* names[] = {"version", "subsystem_vendor", "subsystem_board", "memory_clock_mhz"};
    if (!bios) {
        for (const char* name : names) {
            json.key(name);
            json.null();
        }
        json.endObject();
        return;
    }
    json.key(names[0]);
    json.value(versionText(*bios));
    json.key(names[1]);
    json.value(hexWord(bios->subsystemVendor));
    json.key(names[2]);
    json.value(hexWord(bios->subsystemBoard));
    json.key(names[3]);
    json.value(static_cast<std::int64_t>(bios->memoryClockMhz));
    json.endObject();
}

}  // namespace hostopts
