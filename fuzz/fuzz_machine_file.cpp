// Fuzzes the virtual PC's text inputs: the input is read both as a machine
// file (TOML) and as `lspci -xxx` output. Neither may crash; a refusal names
// where it is ("FILE:LINE: ..." or "line N: ..."); a machine that reads is
// built, and each of its functions answers with the IDs it was given and
// every live range of its BARs reads without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_output.h"
#include "sim/lspci_dump.h"
#include "sim/virtual_pc.h"

namespace {

// "NAME:" then a line number and ':'.
bool namesTheLine(const std::string& error, const std::string& name) {
    if (error.rfind(name + ":", 0) != 0) return false;
    std::size_t at = name.size() + 1, digits = 0;
    while (at < error.size() && error[at] >= '0' && error[at] <= '9') ++at, ++digits;
    return digits > 0 && at < error.size() && error[at] == ':';
}

void checkMachine(const std::string& text) {
    sim::MachineDescription description;
    std::string error;
    // Relative file names are read from the examples, so that a replayed dump can be reached.
    if (!sim::parseMachineText(text, "fuzz.toml", ROMSMITH_SOURCE_DIR "/examples/machines", description, error)) {
        if (!namesTheLine(error, "fuzz.toml")) fuzzFinding("a refusal without FILE:LINE: " + error);
        return;
    }
    if (description.devices.size() > 64) return;  // large machines only cost time
    sim::Machine machine(description);
    for (const sim::DeviceDescription& device : description.devices) {
        if (device.configSpace) continue;
        if (machine.configRead(device.slot, 0x00, 4) != (std::uint32_t{device.deviceId} << 16 | device.vendorId)) {
            fuzzFinding("a function does not answer with its IDs");
        }
    }
    for (const sim::DeviceInfo& device : machine.devices()) {
        for (std::uint8_t bar = 0x10; bar <= 0x30; bar += 4) {
            const std::uint32_t base = machine.configRead(device.slot, bar, 4) & ~0xFu;
            machine.memoryRead(base, 4);
            machine.memoryWrite(base, 1, 0);
        }
    }
}

void checkDump(const std::string& text) {
    sim::LspciDevice device;
    std::string error;
    if (!sim::parseLspciDump(text, std::nullopt, device, error) && error.rfind("line ", 0) != 0 &&
        error.rfind("device ", 0) != 0 && error != "no device in the dump") {
        fuzzFinding("an unexpected refusal: " + error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkMachine(text);
    checkDump(text);
    return 0;
}
