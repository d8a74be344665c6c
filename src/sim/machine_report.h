// The virtual PC's part of a runner's report: virtual time, every device's
// configuration header before and after, and each card's flash counters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

class JsonWriter;

namespace sim {

constexpr std::size_t REPORT_CONFIG_BYTES = 64;

struct ConfigSnapshot {
    PciSlot slot;
    std::array<std::uint8_t, REPORT_CONFIG_BYTES> bytes{};
};

// The first 64 bytes of every device's configuration space, read without
// side effects.
std::vector<ConfigSnapshot> snapshotConfiguration(const Machine& machine);

struct DeviceReport {
    PciSlot slot;
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    std::optional<ConfigSnapshot> configBefore;  // none for a device the snapshot did not hold
    ConfigSnapshot configAfter;
    std::optional<FlashCounters> flash;  // a card's
};

struct MachineReport {
    std::uint64_t virtualTimeUs = 0;
    std::vector<DeviceReport> devices;
};

// The machine as it stands, with `before` the snapshot taken before the run.
MachineReport machineReport(const Machine& machine, const std::vector<ConfigSnapshot>& before);

// The report's members "virtual_time_us" and "devices", into the object
// `json` has open.
void writeMachineMembers(JsonWriter& json, const MachineReport& report);

}  // namespace sim
