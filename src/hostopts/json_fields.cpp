/*
 * Writes the JSON that describes a card and its BIOS. The card's members go into an object the
 * caller has already opened, while the BIOS is written as a complete value, so its key must come
 * first. The BIOS object has the same keys in every state, with null for what is not known.
 */
#include "hostopts/json_fields.h"

#include "card/chip_table.h"
#include "common/json_vocabulary.h"

namespace hostopts {

void writeCardMembers(JsonWriter& json, int index, const std::string& slot, std::uint16_t vendorId,
                      std::uint16_t deviceId) {
    jsonMember(json, "index", std::int64_t{index});
    jsonMember(json, "slot", slot);
    // An ID pair that is not found still gets its entry: chip is null and both IDs are written.
    const ChipEntry* chip = findChip(vendorId, deviceId);
    jsonMember(json, "chip", chip != nullptr ? chip->displayName : nullptr);
    jsonMember(json, "vendor_id", hexWord(vendorId));
    jsonMember(json, "device_id", hexWord(deviceId));
}

const char* biosStateName(const BiosSummary& bios) {
    // Validity is tested first, so `blank` only divides the BIOSes that failed.
    if (bios.valid) return "valid";
    return bios.blank ? "blank" : "invalid";
}

void writeBiosObject(JsonWriter& json, const std::optional<BiosSummary>& bios) {
    if (!bios) {
        json.null();
        return;
    }
    json.beginObject();
    jsonMember(json, "state", biosStateName(*bios));
    jsonMember(json, "valid", bios->valid);
    // The bytes of a BIOS that fails the checks are no field values.
    if (bios->valid) {
        jsonMember(json, "version", jsonVersion(bios->versionMajor, bios->versionMinor));
        jsonMember(json, "subsystem_vendor_id", hexWord(bios->subsystemVendor));
        jsonMember(json, "subsystem_board_id", hexWord(bios->subsystemBoard));
        jsonMember(json, "memory_clock_mhz", std::int64_t{bios->memoryClockMhz});
    } else {
        // These names must match the branch above, or the keys would differ between states.
        for (const char* name : {"version", "subsystem_vendor_id", "subsystem_board_id", "memory_clock_mhz"}) {
            jsonNullMember(json, name);
        }
    }
    json.endObject();
}

}  // namespace hostopts
