// romsmith-sim: the program run on the virtual PC. The runner's own options
// come first; everything else goes to the program, whose output and exit
// status are passed through untouched.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/program_run.h"
#include "app/run_options.h"
#include "card/chip_table.h"
#include "sim/run_report.h"
#include "sim/runner_files.h"
#include "sim/runner_options.h"
#include "sim/virtual_pc.h"

namespace {

constexpr int RUNNER_ERROR_STATUS = 2;
constexpr int POWER_CUT_STATUS = 3;

sim::RunnerOptions options;
sim::Machine* machine = nullptr;
std::vector<sim::ConfigSnapshot> configBefore;
bool afterRunFilesWritten = false;

void runnerError(const std::string& message) {
    std::fprintf(stderr, "romsmith-sim: %s\n", message.c_str());
}

// The card whose EPROM --save-eprom writes: the one the run opened, else the
// first card with a flash.
const sim::DeviceInfo* cardToSave(const std::vector<sim::DeviceInfo>& devices) {
    if (runOptions.deviceNumber >= 0 && runOptions.deviceNumber < deviceCount) {
        sim::PciSlot opened = sim::PciSlot::fromAddress(DeviceList[runOptions.deviceNumber]);
        for (const auto& device : devices) {
            if (device.slot == opened && device.hasFlash) return &device;
        }
    }
    for (const auto& device : devices) {
        if (device.hasFlash) return &device;
    }
    return nullptr;
}

// Writes the files asked for after the run; false after a message.
bool writeAfterRunFiles() {
    afterRunFilesWritten = true;
    std::vector<sim::DeviceInfo> devices = machine->devices();
    std::vector<std::string> errors;
    const bool ok = sim::writeRunnerFiles(options, *machine, cardToSave(devices), configBefore, errors);
    for (const std::string& error : errors) runnerError(error);
    return ok;
}

// The program ends the process itself for help and bad options; the files
// are written then too.
void writeAfterRunFilesAtExit() {
    if (!afterRunFilesWritten && machine != nullptr && !writeAfterRunFiles()) {
        std::fflush(stdout);
        _exit(RUNNER_ERROR_STATUS);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    if (!sim::parseRunnerOptions(argc, argv, options, error)) {
        runnerError(error);
        return RUNNER_ERROR_STATUS;
    }
    if (options.help) {
        std::fputs(sim::RUNNER_USAGE, stdout);
        return 0;
    }
    sim::MachineDescription description;
    if (!sim::loadRunnerMachine(options, description, error)) {
        runnerError(error);
        return RUNNER_ERROR_STATUS;
    }
    machine = new sim::Machine(description);  // lives to the end of the process
    configBefore = sim::snapshotConfiguration(*machine);
    sim::installMachine(machine);
    std::atexit(writeAfterRunFilesAtExit);

    std::vector<std::string> arguments{"romsmith"};
    arguments.insert(arguments.end(), options.programArguments.begin(), options.programArguments.end());
    std::vector<char*> programArgv;
    for (auto& argument : arguments) programArgv.push_back(argument.data());
    programArgv.push_back(nullptr);

    int status;
    try {
        status = runProgram(static_cast<int>(arguments.size()), programArgv.data());
    } catch (const sim::PowerCut& cut) {
        std::fflush(stdout);
        runnerError("power cut after " + std::to_string(cut.pagesProgrammed) + " programmed pages");
        status = POWER_CUT_STATUS;
    }
    if (!writeAfterRunFiles()) {
        return RUNNER_ERROR_STATUS;
    }
    return status;
}
