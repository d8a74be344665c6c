// JSON pieces the card list and the run report share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/hex_text.h"
#include "hostopts/bios_summary.h"

class JsonWriter;

namespace hostopts {

// "1.1": the version bytes 7 and 8.
std::string versionText(const BiosSummary& bios);

// The BIOS object: valid, version, subsystem IDs and memory clock; for an
// EPROM that could not be read, valid false and the other members null.
void writeBiosObject(JsonWriter& json, const std::optional<BiosSummary>& bios);

}  // namespace hostopts
