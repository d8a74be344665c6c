// romsmith-sim: the program run on the virtual PC. The runner's own options
// come first; everything else goes to the program, whose output and exit
// status are passed through untouched.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/program_run.h"
#include "app/walk_notices.h"
#include "app/version.h"
#include "hostopts/backup_guard.h"
#include "hostopts/host_commands.h"
#include "hostopts/run_follower.h"
#include "hostopts/run_record.h"
#include "sim/error_stream.h"
#include "sim/runner_options.h"
#include "sim/runner_setup.h"
#include "sim/virtual_pc.h"

namespace {

constexpr int RUNNER_ERROR_STATUS = 2;
constexpr int POWER_CUT_STATUS = 3;

sim::RunnerOptions options;
sim::Machine* machine = nullptr;
Run* run = nullptr;  // the program's run; lives to the end of the process
std::vector<sim::ConfigSnapshot> configBefore;
bool afterRunFilesWritten = false;
bool programRun = false;  // an ordinary run, not one of the host options' commands
int runStatus = 0;

void runnerError(const std::string& message) {
    std::fprintf(stderr, "romsmith-sim: %s\n", message.c_str());
}

// The card --eprom fills: the first card with a flash.
std::optional<sim::PciSlot> firstFlashCard() {
    for (const sim::DeviceInfo& device : machine->devices()) {
        if (device.hasFlash) return device.slot;
    }
    return std::nullopt;
}

// Writes the files asked for after the run; false after a message.
bool writeAfterRunFiles() {
    afterRunFilesWritten = true;
    std::vector<std::string> errors;
    const std::string members = programRun ? hostopts::runReportMembers(hostopts::runRecord(), runStatus) : "";
    // --save-eprom writes the card the run opened, else the one --eprom
    // filled. A --list opens every card in turn only to read it: the last one
    // read is no card of the user's choosing, so it writes the --eprom card.
    const std::optional<sim::PciSlot> saved =
        options.host.list ? firstFlashCard() : sim::openedCardElse(*machine, firstFlashCard());
    const bool ok = sim::writeRunnerFiles(options, *machine, saved, configBefore, members, errors);
    for (const std::string& error : errors) runnerError(error);
    return ok;
}

// The program ends the process itself for help and bad options; the files
// are written then too.
void writeAfterRunFilesAtExit() {
    if (!afterRunFilesWritten && programRun) {
        runStatus = hostopts::noteProgramOutcome();
    }
    if (!afterRunFilesWritten && machine != nullptr && !writeAfterRunFiles()) {
        std::fflush(stdout);
        _exit(RUNNER_ERROR_STATUS);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line also into a log, as on a real PC.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::string error;
    if (!sim::parseRunnerOptions(argc, argv, options, error) || !sim::takeProgramHostOptions(options, error)) {
        runnerError(error);
        return RUNNER_ERROR_STATUS;
    }
    if (options.help) {
        std::fputs(sim::RUNNER_USAGE, stdout);
        return 0;
    }
    if (options.version) {
        return printVersion("romsmith-sim");
    }
    sim::MachineDescription description;
    if (!sim::loadRunnerMachine(options, description, error) || !sim::checkRunnerTargets(options, error)) {
        runnerError(error);
        return RUNNER_ERROR_STATUS;
    }
    machine = new sim::Machine(description);  // lives to the end of the process
    configBefore = sim::snapshotConfiguration(*machine);
    sim::installMachine(machine);
    std::atexit(writeAfterRunFilesAtExit);
    sim::followErrorStream();

    std::vector<std::string> arguments{"romsmith"};
    arguments.insert(arguments.end(), options.programArguments.begin(), options.programArguments.end());
    std::vector<char*> programArgv;
    for (auto& argument : arguments) programArgv.push_back(argument.data());
    programArgv.push_back(nullptr);

    int status;
    try {
        const int programArgc = static_cast<int>(arguments.size());
        run = new Run();
        if (auto commandStatus = hostopts::runHostCommand(*run, options.host, programArgc, programArgv.data(),
                                                          {[](const hostopts::ListedCard&) { return std::string(); },
                                                           nullptr})) {
            status = *commandStatus;
        } else {
            hostopts::setBackupSettings({options.host.backupDir, !options.host.backupDir.empty()});
            programRun = true;
            run->mode = hostopts::runModeFor(options.host);
            const ProgrammingSink notices = walkNotices(*run);
            hostopts::followRun(*run, &notices);
            status = runProgram(*run, programArgc, programArgv.data());
        }
    } catch (const sim::PowerCut& cut) {
        std::fflush(stdout);
        sim::endOpenErrorLine();
        runnerError("power cut after " + std::to_string(cut.pagesProgrammed) + " programmed pages");
        // The program's state, its heap among it, is abandoned mid-run as a
        // real power failure leaves it: no exit handler may run over it.
        runStatus = POWER_CUT_STATUS;
        const bool written = writeAfterRunFiles();
        std::fflush(nullptr);
        std::_Exit(written ? POWER_CUT_STATUS : RUNNER_ERROR_STATUS);
    }
    if (programRun) {
        hostopts::noteProgramOutcome();
    }
    runStatus = status;
    if (!writeAfterRunFiles()) {
        return RUNNER_ERROR_STATUS;
    }
    return status;
}
