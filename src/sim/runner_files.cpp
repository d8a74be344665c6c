/*
 * Loads the machine and its starting EPROM before a run, and writes the trace, EPROM and JSON
 * report after it. Loading stops at the first error, and needs the machine description complete
 * before it can look for a card to fill. Writing instead tries each requested file and collects
 * the failures, so one bad path does not cost the user the other files.
 */
#include "sim/runner_files.h"

#include <fstream>
#include <iterator>

namespace sim {

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// If the file cannot be opened, the write does nothing and the stream stays failed, so the last
// test reports that too. Opening truncates, so after a failed write the old contents may already
// be gone.
bool writeWholeFile(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();  // what is still buffered is written here, and may fail here
    return static_cast<bool>(out);
}

bool loadRunnerMachine(const RunnerOptions& options, MachineDescription& description, std::string& error) {
    if (options.machinePath.empty()) {
        description = defaultMachine();
    } else if (!parseMachineFile(options.machinePath, description, error)) {
        return false;
    }
    if (options.epromPath.empty()) return true;
    std::vector<std::uint8_t> contents;
    if (!readWholeFile(options.epromPath, contents)) {
        error = "cannot read " + options.epromPath;
        return false;
    }
    if (contents.size() > EPROM_SIZE) {
        error = options.epromPath + " holds more than 65536 bytes";
        return false;
    }
    // Only the first device that resolves to a Card gets the contents; a second card keeps its
    // own. The bytes are stored at the file's own length, with no padding here.
    for (auto& device : description.devices) {
        if (resolveKind(device.kind, device.vendorId, device.deviceId) == DeviceKind::Card) {
            device.eprom = contents;
            return true;
        }
    }
    error = "--eprom: the machine has no supported card";
    return false;
}

bool writeRunnerFiles(const RunnerOptions& options, const Machine& machine, const DeviceInfo* card,
                      const std::vector<ConfigSnapshot>& configBefore, std::vector<std::string>& errors) {
    // Lines already in `errors` are not failures of this call: with 2 on entry, the result is true
    // only if there are still 2 at the end.
    const std::size_t before = errors.size();
    if (!options.tracePath.empty() && !machine.trace().writeText(options.tracePath)) {
        errors.push_back("cannot write " + options.tracePath);
    }
    if (!options.saveEpromPath.empty()) {
        if (card == nullptr) {
            errors.push_back("--save-eprom: the machine has no card with an EPROM");
        } else {
            std::vector<std::uint8_t> eprom = machine.eprom(card->slot);
            if (!writeWholeFile(options.saveEpromPath, eprom.data(), eprom.size())) {
                errors.push_back("cannot write " + options.saveEpromPath);
            }
        }
    }
    if (!options.reportPath.empty()) {
        std::string json = runReportJson(machine, configBefore);
        if (!writeWholeFile(options.reportPath, json.data(), json.size())) {
            errors.push_back("cannot write " + options.reportPath);
        }
    }
    return errors.size() == before;
}

}  // namespace sim
