#include "sim/runner_setup.h"

#include <fstream>

#include "common/json_vocabulary.h"
#include "sim/input_file.h"

namespace sim {

namespace {

bool putEprom(const std::string& path, MachineDescription& description, std::string& error) {
    std::string contents;
    std::string reason;
    const InputStatus status = readInputFile(path, EPROM_FILE_LIMIT, contents, reason);
    if (status == InputStatus::TooLong) {
        error = path + " holds more than 65536 bytes";
        return false;
    }
    if (status != InputStatus::Read) {
        error = "cannot read " + path + ": " + inputProblem(status, EPROM_FILE_LIMIT, reason);
        return false;
    }
    for (DeviceDescription& device : description.devices) {
        if (resolveKind(device) == DeviceKind::Card) {
            device.eprom.assign(contents.begin(), contents.end());
            return true;
        }
    }
    error = "--eprom: the machine has no supported card";
    return false;
}

bool writeWholeFile(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();  // what is still buffered is written here, and may fail here
    return static_cast<bool>(out);
}

}  // namespace

std::optional<PciSlot> openedCardElse(const Machine& machine, std::optional<PciSlot> fallbackCard) {
    const std::optional<PciSlot> opened = machine.openedCard();  // always a card with a flash
    return opened ? opened : fallbackCard;
}

bool loadRunnerMachine(const MachineFiles& options, MachineDescription& description, std::string& error) {
    if (options.machinePath.empty()) {
        description = defaultMachine();
    } else if (!parseMachineFile(options.machinePath, description, error)) {
        return false;
    }
    return options.epromPath.empty() || putEprom(options.epromPath, description, error);
}

bool checkRunnerTargets(const MachineFiles& options, std::string& error) {
    for (const std::string* path : {&options.tracePath, &options.reportPath, &options.saveEpromPath}) {
        if (path->empty()) {
            continue;
        }
        const std::string problem = outputProblem(*path);
        if (!problem.empty()) {
            error = "cannot write " + *path + ": " + problem;
            return false;
        }
    }
    return true;
}

bool writeRunnerFiles(const MachineFiles& options, const Machine& machine, std::optional<PciSlot> savedCard,
                      const std::vector<ConfigSnapshot>& configBefore, const ReportMembers& moreMembers,
                      std::vector<std::string>& errors) {
    const std::size_t before = errors.size();
    if (!options.tracePath.empty() && !machine.trace().writeText(options.tracePath)) {
        errors.push_back("cannot write " + options.tracePath);
    }
    if (!options.saveEpromPath.empty()) {
        const std::optional<PciSlot>& card = savedCard;
        if (!card) {
            errors.push_back("--save-eprom: the machine has no card with an EPROM");
        } else {
            const std::vector<std::uint8_t> eprom = machine.eprom(*card);
            if (!writeWholeFile(options.saveEpromPath, eprom.data(), eprom.size())) {
                errors.push_back("cannot write " + options.saveEpromPath);
            }
        }
    }
    if (!options.reportPath.empty()) {
        JsonWriter json;
        beginJsonDocument(json);
        writeMachineMembers(json, machineReport(machine, configBefore));
        if (moreMembers) moreMembers(json);
        json.endObject();
        if (!writeWholeFile(options.reportPath, json.text().data(), json.text().size())) {
            errors.push_back("cannot write " + options.reportPath);
        }
    }
    return errors.size() == before;
}

}  // namespace sim
