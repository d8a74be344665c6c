// Configuration space replayed from the text `lspci -xxx` prints: a header
// line naming the slot, then lines "OO: hh hh ..." of 16 bytes each, at
// offsets 00, 10, 20 ... in order, each once. A dump made with -x (64 bytes,
// or what a user without root gets from -xxx) leaves the rest of the space
// zero; one made with -xxxx gives its first 256 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/machine_description.h"

namespace sim {

struct LspciDevice {
    PciSlot slot;
    std::array<std::uint8_t, 256> config{};
};

// The device of the dump at `wanted`, or its only (or first) device when no
// slot is wanted. False with `error` set ("line N: ...") when malformed or absent.
bool parseLspciDump(const std::string& text, std::optional<PciSlot> wanted, LspciDevice& device,
                    std::string& error);

}  // namespace sim
