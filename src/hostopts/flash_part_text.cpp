#include "hostopts/flash_part_text.h"

#include <cstdio>

#include "common/json_vocabulary.h"

namespace hostopts {

namespace {

std::string codesText(std::uint8_t manufacturer, std::uint8_t device) {
    char text[40];
    std::snprintf(text, sizeof text, "manufacturer 0x%02X, device 0x%02X", manufacturer, device);
    return text;
}

// "20 us", "25 ms", "8 s".
std::string durationText(std::uint32_t us) {
    char text[24];
    // A larger unit is used just when it divides evenly, so no digits are lost: 8000000 gives 8 s,
    // 1500000 gives 1500 ms, and 1500 stays 1500 us. Zero falls through to 0 us.
    if (us >= 1000000 && us % 1000000 == 0) {
        std::snprintf(text, sizeof text, "%u s", static_cast<unsigned>(us / 1000000));
    } else if (us >= 1000 && us % 1000 == 0) {
        std::snprintf(text, sizeof text, "%u ms", static_cast<unsigned>(us / 1000));
    } else {
        std::snprintf(text, sizeof text, "%u us", static_cast<unsigned>(us));
    }
    return text;
}

// "write cycle 10 ms" or "byte program 20 us, sector erase 25 ms": the longest.
std::string timesText(const FlashPart& part) {
    char text[96];
    // Whatever is not page write is treated as sector erase, here and in flashPartsJson; a third
    // method would need a branch in both.
    if (part.method == FLASH_PAGE_WRITE) {
        std::snprintf(text, sizeof text, "write cycle %s", durationText(part.writeCycleUs).c_str());
    } else {
        // The strings from durationText live until the end of this statement, so their c_str
        // pointers hold for the call.
        std::snprintf(text, sizeof text, "byte program %s, sector erase %s", durationText(part.byteProgramUs).c_str(),
                      durationText(part.sectorEraseUs).c_str());
    }
    return text;
}

}  // namespace

std::string flashPartSummary(const PartIdentity& identity) {
    if (identity.arrayChanged) {
        return identity.arrayRestored ? "took the product-ID commands as data (the bytes they changed stored back)"
                                      : "took the product-ID commands as data (the bytes they changed do not read "
                                        "as before: restore the BIOS with a programmer before a reboot)";
    }
    if (!identity.answered) {
        return "no product ID";
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s (%s)", identity.part != nullptr ? identity.part->name : "not in the table",
                  codesText(identity.manufacturerCode, identity.deviceCode).c_str());
    return text;
}

void writeFlashPartObject(JsonWriter& json, const PartIdentity* identity) {
    if (identity == nullptr) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("name");
    // The name is withheld when the array changed, so that no part passes for identified. The two
    // codes are written as they stand in all cases, and product_id tells whether they count.
    json.value(identity->part != nullptr && !identity->arrayChanged ? identity->part->name : nullptr);
    json.key("manufacturer");
    json.value(hexByte(identity->manufacturerCode));
    json.key("device");
    json.value(hexByte(identity->deviceCode));
    json.key("product_id");
    // With answered and arrayChanged both set, this is false and the next member true.
    json.value(identity->answered != 0 && identity->arrayChanged == 0);
    json.key("took_commands_as_data");
    json.value(identity->arrayChanged != 0);
    json.endObject();
}

std::string flashPartsText() {
    std::string text;
    for (std::size_t i = 0; i < FLASH_PART_COUNT; ++i) {
        const FlashPart& part = FLASH_PARTS[i];
        char method[48];
        describeWriteMethod(part, method, sizeof method);
        char line[256];
        // Sizes are shown in whole KB, 65536 bytes as 64. A name longer than its column pushes the
        // rest of the line to the right, and a line beyond 255 characters would be cut and lose
        // its newline.
        std::snprintf(line, sizeof line, "%-12s %-8s %s  %4u KB  %s, %s%s\n", part.name, part.maker,
                      codesText(part.manufacturerCode, part.deviceCode).c_str(),
                      static_cast<unsigned>(part.sizeBytes / 1024), method, timesText(part).c_str(),
                      &part == defaultFlashPart() ? "  (the virtual card's own)" : "");
        text += line;
    }
    return text;
}

std::string flashPartsJson() {
    JsonWriter json;
    beginJsonDocument(json);
    json.key("parts");
    json.beginArray();
    for (std::size_t i = 0; i < FLASH_PART_COUNT; ++i) {
        const FlashPart& part = FLASH_PARTS[i];
        const bool pages = part.method == FLASH_PAGE_WRITE;
        json.beginObject();
        json.key("name");
        json.value(part.name);
        json.key("maker");
        json.value(part.maker);
        json.key("manufacturer");
        json.value(hexByte(part.manufacturerCode));
        json.key("device");
        json.value(hexByte(part.deviceCode));
        json.key("size");
        json.value(static_cast<std::int64_t>(part.sizeBytes));
        json.key("write_method");
        json.value(pages ? "page_write" : "sector_erase");
        // The key changes along with the value, so a consumer has to read write_method to know
        // which size and timing keys to expect.
        json.key(pages ? "page_size" : "sector_size");
        json.value(static_cast<std::int64_t>(pages ? part.pageSize : part.sectorSize));
        if (pages) {
            json.key("write_cycle_us");
            json.value(static_cast<std::int64_t>(part.writeCycleUs));
        } else {
            json.key("byte_program_us");
            json.value(static_cast<std::int64_t>(part.byteProgramUs));
            json.key("sector_erase_us");
            json.value(static_cast<std::int64_t>(part.sectorEraseUs));
        }
        json.key("datasheet");
        json.value(part.datasheet);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.text();
}

}  // namespace hostopts
