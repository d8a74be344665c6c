/*
 * Reads a machine's state into a plain report and prints that report as JSON members. The caller
 * takes a snapshot before the run and hands it in afterwards; machineReport then takes a second
 * one itself and pairs the two device by device. The writing half needs the report alone, not the
 * machine, so it may run later.
 */
#include "sim/machine_report.h"

#include <cstdio>

#include "common/hex_text.h"
#include "common/json_writer.h"

namespace sim {

std::vector<ConfigSnapshot> snapshotConfiguration(const Machine& machine) {
    std::vector<ConfigSnapshot> snapshots;
    for (const auto& device : machine.devices()) {
        ConfigSnapshot snapshot{device.slot, {}};
        for (std::size_t i = 0; i < REPORT_CONFIG_BYTES; ++i) {
            snapshot.bytes[i] = machine.configByte(device.slot, static_cast<std::uint8_t>(i));
        }
        snapshots.push_back(snapshot);
    }
    return snapshots;
}

// Pairs by position, not by slot: before[i] is taken to be the same device as devices()[i], so the
// earlier snapshot must come from a machine with the same devices in the same order.
MachineReport machineReport(const Machine& machine, const std::vector<ConfigSnapshot>& before) {
    MachineReport report;
    report.virtualTimeUs = machine.nowUs();
    report.hostCalls = machine.hostCalls();
    const std::vector<ConfigSnapshot> after = snapshotConfiguration(machine);
    const std::vector<DeviceInfo> devices = machine.devices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceInfo& device = devices[i];
        DeviceReport entry;
        entry.slot = device.slot;
        entry.vendorId = device.vendorId;
        entry.deviceId = device.deviceId;
        // A shorter earlier snapshot leaves configBefore empty for the devices past its end.
        // after[i] needs no such test, being built from the same device list.
        if (i < before.size()) entry.configBefore = before[i];
        entry.configAfter = after[i];
        if (device.hasFlash) entry.flash = machine.flashCounters(device.slot);
        report.devices.push_back(entry);
    }
    return report;
}

namespace {

// Two lowercase digits a byte in offset order, without separators: 0x86, 0x80 become "8680", and a
// whole snapshot gives 128 characters.
std::string hexBytes(const std::array<std::uint8_t, REPORT_CONFIG_BYTES>& bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

void writeDevice(JsonWriter& json, const DeviceReport& device) {
    json.beginObject();
    json.key("slot");
    json.value(slotText(device.slot));
    json.key("vendor_id");
    json.value(hexWord(device.vendorId));
    json.key("device_id");
    json.value(hexWord(device.deviceId));
    json.key("config_before");
    // The key is written even without an earlier snapshot, with an empty string as its value.
    json.value(device.configBefore ? hexBytes(device.configBefore->bytes) : "");
    json.key("config_after");
    json.value(hexBytes(device.configAfter.bytes));
    // A device without flash counters lacks these keys altogether, rather than showing zeros.
    if (device.flash) {
        json.key("eprom_stores");
        json.value(static_cast<std::int64_t>(device.flash->storesReached));
        json.key("pages_programmed");
        json.value(static_cast<std::int64_t>(device.flash->pagesProgrammed));
        json.key("page_loads_cut_short");
        json.value(static_cast<std::int64_t>(device.flash->partialPageLoads));
        json.key("bytes_programmed");
        json.value(static_cast<std::int64_t>(device.flash->bytesProgrammed));
        json.key("sectors_erased");
        json.value(static_cast<std::int64_t>(device.flash->sectorsErased));
    }
    json.endObject();
}

}  // namespace

void writeMachineMembers(JsonWriter& json, const MachineReport& report) {
    json.key("virtual_time_us");
    json.value(static_cast<std::int64_t>(report.virtualTimeUs));
    json.key("host_calls");
    json.value(static_cast<std::int64_t>(report.hostCalls));
    json.key("devices");
    json.beginArray();
    for (const DeviceReport& device : report.devices) writeDevice(json, device);
    json.endArray();
}

}  // namespace sim
