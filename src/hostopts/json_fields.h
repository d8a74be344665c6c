// The BIOS object that the card list and the run report share, in the forms
// of common/json_vocabulary.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/hex_text.h"
#include "hostopts/bios_summary.h"

class JsonWriter;

namespace hostopts {

// The members that name a card, in the list and in the report alike: index
// (the -d number), slot, chip (null when the IDs name no supported chip),
// vendor_id and device_id.
void writeCardMembers(JsonWriter& json, int index, const std::string& slot, std::uint16_t vendorId,
                      std::uint16_t deviceId);

// "valid", "invalid" or "blank" (every byte 0xFF).
const char* biosStateName(const BiosSummary& bios);

// The BIOS object: state, valid, and the version, subsystem IDs and memory
// clock of a valid BIOS (null for an invalid or blank one); null itself for
// an EPROM that was not read.
void writeBiosObject(JsonWriter& json, const std::optional<BiosSummary>& bios);

}  // namespace hostopts
