// The report romsmith-sim writes after a run: virtual time, every device's
// configuration header before and after, and each card's flash counters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim {

constexpr std::size_t REPORT_CONFIG_BYTES = 64;

struct ConfigSnapshot {
    PciSlot slot;
    std::array<std::uint8_t, REPORT_CONFIG_BYTES> bytes{};
};

// The first 64 bytes of every device's configuration space, read without
// side effects.
std::vector<ConfigSnapshot> snapshotConfiguration(const Machine& machine);

// The report as JSON text, with `before` the snapshot taken before the run;
// `moreMembers` (JSON members, one per line) follow when not empty.
std::string runReportJson(const Machine& machine, const std::vector<ConfigSnapshot>& before,
                          const std::string& moreMembers = "");

}  // namespace sim
