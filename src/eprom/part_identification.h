// Asking the flash part what it is: the standard software product
// identification, made so that it can be told from a part that takes the
// commands as data.
#pragma once

#include <cstdint>

#include "eprom/eprom_bus.h"
#include "eprom/flash_parts.h"

// The offsets read again after the probe: the codes' own and the two
// command addresses, the bytes a part that took the commands as data changed.
constexpr std::uint32_t PROBE_CHECK_OFFSETS[] = {0, 1, 0x2AAA, 0x5555};

// The probe's stores: entry (3), exit (3) and the single F0.
constexpr std::uint32_t PRODUCT_ID_PROBE_STORES = 7;

struct PartIdentity {
    std::uint8_t manufacturerCode;  // what offset 0 read in product-ID mode
    std::uint8_t deviceCode;        // what offset 1 read in product-ID mode
    int answered;                   // 0: the codes are the array's own bytes at 0 and 1 (no product ID)
    int arrayChanged;               // 1: a checked offset reads otherwise than before the probe
    const FlashPart* part;          // the table's entry for the codes, or null
    int arrayRestored;              // 1: the changed bytes were stored back and read as before the probe
};

// Product-ID entry (AA/5555, 55/2AAA, 90/5555), the codes at offsets 0 and
// 1, exit (AA/5555, 55/2AAA, F0/5555, then a single F0), and the checked
// offsets read again. `before` holds the EPROM as the run read it before
// the probe (at least 0x5556 bytes). A part that gave no product ID and took
// the commands as data has each changed byte stored back as it was (one
// plain store each, as such a part takes any store) and read again, so that
// asking leaves the EPROM as it was found.
void identifyFlashPart(const EpromBus& bus, const std::uint8_t* before, PartIdentity* identity);
