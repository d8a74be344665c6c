#include "sim/runner_setup.h"

#include "hostopts/run_paths.h"
#include "files/whole_file.h"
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

// Writes the file whole or not at all; false after adding a line to `errors`.
bool writeOutput(const std::string& path, std::string_view contents, std::vector<std::string>& errors) {
    std::string reason;
    if (files::writeWholeFile(path, contents, {}, reason) == files::WholeFileResult::written) return true;
    errors.push_back("cannot write " + path + ": " + reason);
    return false;
}

}  // namespace

std::optional<PciSlot> openedCardElse(const Machine& machine, std::optional<PciSlot> fallbackCard) {
    const std::optional<PciSlot> opened = machine.openedCard();  // always a card with a flash
    return opened ? opened : fallbackCard;
}

bool loadRunnerMachine(const RunnerOptions& options, MachineDescription& description, std::string& error) {
    if (options.machinePath.empty()) {
        description = defaultMachine();
    } else if (!parseMachineFile(options.machinePath, description, error)) {
        return false;
    }
    return options.epromPath.empty() || putEprom(options.epromPath, description, error);
}

bool checkRunnerTargets(const RunnerOptions& options, std::string& error) {
    hostopts::RunPaths paths = hostopts::hostRunPaths(options.host, options.programArguments);
    paths.inputs.push_back({"--machine", options.machinePath});
    paths.inputs.push_back({"--eprom", options.epromPath});
    paths.outputs.push_back({"--trace", options.tracePath});
    paths.outputs.push_back({"--report", options.reportPath});
    // The EPROM saved back where it came from keeps a virtual card from run to run.
    paths.outputs.push_back({"--save-eprom", options.saveEpromPath, "--eprom"});
    error = hostopts::runPathsProblem(paths);
    return error.empty();
}

bool writeRunnerFiles(const RunnerOptions& options, const Machine& machine, std::optional<PciSlot> savedCard,
                      const std::vector<ConfigSnapshot>& configBefore, const std::string& reportMembers,
                      std::vector<std::string>& errors) {
    const std::size_t before = errors.size();
    if (!options.tracePath.empty()) {
        writeOutput(options.tracePath, machine.trace().text(), errors);
    }
    if (!options.saveEpromPath.empty()) {
        const std::optional<PciSlot>& card = savedCard;
        if (!card) {
            errors.push_back("--save-eprom: the machine has no card with an EPROM");
        } else {
            const std::vector<std::uint8_t> eprom = machine.eprom(*card);
            writeOutput(options.saveEpromPath,
                        std::string_view(reinterpret_cast<const char*>(eprom.data()), eprom.size()), errors);
        }
    }
    if (!options.reportPath.empty()) {
        const std::string json = runReportJson(machine, configBefore, reportMembers);
        writeOutput(options.reportPath, json, errors);
    }
    return errors.size() == before;
}

}  // namespace sim
