/*
 * Captures the start of each device's configuration space and renders the run's results as JSON
 * text. A caller takes one snapshot before the run; runReportJson takes the second itself, so it
 * must be called once the run is over. Both follow the order of machine.devices(), and the report
 * pairs them by position without comparing slots.
 */
#include "sim/run_report.h"

#include <cstdio>

#include "inspect/json_vocabulary.h"

namespace sim {

std::vector<ConfigSnapshot> snapshotConfiguration(const Machine& machine) {
    std::vector<ConfigSnapshot> snapshots;
    for (const auto& device : machine.devices()) {
        ConfigSnapshot snapshot{device.slot, {}};
        for (std::size_t i = 0; i < REPORT_CONFIG_BYTES; ++i) {
            // The cast to an 8-bit offset loses nothing while REPORT_CONFIG_BYTES stays at or
            // below 256.
            snapshot.bytes[i] = machine.configByte(device.slot, static_cast<std::uint8_t>(i));
        }
        snapshots.push_back(snapshot);
    }
    return snapshots;
}

namespace {

std::string hexBytes(const std::array<std::uint8_t, REPORT_CONFIG_BYTES>& bytes) {
    std::string text;
    // Two digits and the terminating null; %02x keeps the leading zero, so 0x0a gives "0a" and 64
    // bytes give 128 characters.
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

}  // namespace

std::string runReportJson(const Machine& machine, const std::vector<ConfigSnapshot>& before,
                          const std::string& moreMembers) {
    std::vector<ConfigSnapshot> after = snapshotConfiguration(machine);
    std::string json = "{\n  \"schema_version\": " + std::to_string(JSON_SCHEMA_VERSION) +
                       ",\n  \"virtual_time_us\": " + std::to_string(machine.nowUs()) + ",\n  \"devices\": [";
    std::vector<DeviceInfo> devices = machine.devices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceInfo& device = devices[i];
        // The comma goes before each entry but the first, so the list stays valid JSON with one
        // device or none.
        json += i == 0 ? "\n" : ",\n";
        json += "    {\"slot\": \"" + slotText(device.slot) + "\", \"vendor_id\": \"" + jsonId(device.vendorId) +
                "\", \"device_id\": \"" + jsonId(device.deviceId) + "\",\n";
        // A device without an earlier snapshot gets an empty string, not a read past the end of
        // `before`.
        json += "     \"config_before\": \"" + (i < before.size() ? hexBytes(before[i].bytes) : "") + "\",\n";
        json += "     \"config_after\": \"" + hexBytes(after[i].bytes) + "\"";
        if (device.hasFlash) {
            FlashCounters counters = machine.flashCounters(device.slot);
            json += ",\n     \"eprom_stores\": " + std::to_string(counters.storesReached) +
                    ", \"pages_programmed\": " + std::to_string(counters.pagesProgrammed) +
                    ", \"page_loads_cut_short\": " + std::to_string(counters.partialPageLoads);
        }
        json += "}";
    }
    json += "\n  ]";
    // The text goes in as it stands, so it must be valid members with no comma at either end.
    json += moreMembers.empty() ? "" : ",\n" + moreMembers;
    json += "\n}\n";
    return json;
}

}  // namespace sim
