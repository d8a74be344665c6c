#include "sim/runner_setup.h"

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

}  // namespace

bool loadRunnerMachine(const RunnerOptions& options, MachineDescription& description, std::string& error) {
    if (options.machinePath.empty()) {
        description = defaultMachine();
    } else if (!parseMachineFile(options.machinePath, description, error)) {
        return false;
    }
    return options.epromPath.empty() || putEprom(options.epromPath, description, error);
}

bool checkRunnerTargets(const RunnerOptions& options, std::string& error) {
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

}  // namespace sim
