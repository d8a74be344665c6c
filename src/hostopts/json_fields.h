// JSON pieces the card list and the run report share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hostopts/bios_summary.h"

class JsonWriter;

namespace hostopts {

// "0x7a7a": a PCI ID as the lists and reports write it.
std::string hexWord(std::uint16_t value);

// "1.1": the version bytes 7 and 8.
std::string versionText(const BiosSummary& bios);

// The BIOS object: valid, version, subsystem IDs and memory clock; for an
// EPROM that could not be read, valid false and the other members null.
void writeBiosObject(JsonWriter& json, const std::optional<BiosSummary>& bios);

}  // namespace hostopts
