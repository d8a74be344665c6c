// romsmith-sim: the program run on the virtual PC. The runner's own options
// come first; everything else goes to the program, whose output and exit
// status are passed through untouched. The run is romsmith's own sequence
// (programs/run_sequence.h); only the host and the files around it differ.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/walk_notices.h"
#include "common/message_sink.h"
#include "hostopts/run_follower.h"
#include "hostopts/run_record.h"
#include "hostopts/run_report_file.h"
#include "programs/romsmith-sim/runner_options.h"
#include "programs/run_sequence.h"
#include "sim/error_stream.h"
#include "sim/runner_setup.h"
#include "sim/virtual_pc.h"

namespace {

constexpr int RUNNER_ERROR_STATUS = 2;
constexpr int POWER_CUT_STATUS = 3;

simrunner::RunnerOptions options;
sim::Machine* machine = nullptr;  // lives to the end of the process
std::vector<sim::ConfigSnapshot> configBefore;

void runnerError(MessageSink& messages, const std::string& message) {
    messages.err("romsmith-sim: %s\n", message.c_str());
}

// The card --eprom fills: the first card with a flash.
std::optional<sim::PciSlot> firstFlashCard() {
    for (const sim::DeviceInfo& device : machine->devices()) {
        if (device.hasFlash) return device.slot;
    }
    return std::nullopt;
}

// Writes the files asked for after the run or a command, the report with
// the run's members; false after a message.
bool writeAfterRunFiles(MessageSink& messages, const hostopts::RunRecord& record, int status) {
    std::vector<std::string> errors;
    const sim::ReportMembers members = [&record, status](JsonWriter& json) {
        hostopts::writeRunMembers(json, record, status);
    };
    // --save-eprom writes the card the run opened, else the one --eprom
    // filled. A --list opens every card in turn only to read it: the last one
    // read is no card of the user's choosing, so it writes the --eprom card.
    const std::optional<sim::PciSlot> saved =
        options.host.list ? firstFlashCard() : sim::openedCardElse(*machine, firstFlashCard());
    const bool ok = sim::writeRunnerFiles(options.files, *machine, saved, configBefore, members, errors);
    for (const std::string& error : errors) runnerError(messages, error);
    return ok;
}

bool readRunnerOptions(int argc, char** argv, hostopts::HostOptions& host, std::vector<std::string>& programArguments,
                       std::string& error) {
    if (!simrunner::parseRunnerOptions(argc, argv, options, error)) {
        return false;
    }
    host = options.host;
    host.help = options.help;
    host.version = options.version;
    programArguments = options.programArguments;
    return true;
}

// The virtual PC, built before anything reaches a card.
std::optional<int> prepareMachine(const hostopts::HostOptions&, MessageSink& messages) {
    sim::MachineDescription description;
    std::string error;
    if (!sim::loadRunnerMachine(options.files, description, error) || !sim::checkRunnerTargets(options.files, error)) {
        runnerError(messages, error);
        return RUNNER_ERROR_STATUS;
    }
    machine = new sim::Machine(description);
    configBefore = sim::snapshotConfiguration(*machine);
    sim::installMachine(machine);
    return std::nullopt;
}

// Before the machine is made (a refused command line, help) the report holds
// the run's members alone.
int finishRunner(const programs::RunEnd& end) {
    if (machine == nullptr) {
        if (end.stage == programs::RunStage::OptionsRefused) end.record->programOutcome = RunOutcome::Usage;
        return hostopts::writeRunReport(*end.messages, *end.record, end.reportPath, end.status) ? end.status : RUNNER_ERROR_STATUS;
    }
    // The run is over: a file lost now leaves what the run did to the card
    // as it was, and the status says so.
    return writeAfterRunFiles(*end.messages, *end.record, end.status) ? end.status : hostopts::statusWithFileLost(end.status);
}

// The runner's own files: the machine it reads, what it writes after the run.
void runnerPaths(hostopts::RunPaths& paths) {
    for (const files::NamedPath& input : sim::runnerInputs(options.files)) paths.inputs.push_back(input);
    for (const files::NamedPath& output : sim::runnerOutputs(options.files)) paths.outputs.push_back(output);
}

const programs::RunnerParts SIM_PARTS = {
    .name = "romsmith-sim",
    .usage = simrunner::runnerUsage(),
    .defaultBackupFolder = "",
    .verdict = [](const hostopts::ListedCard&) { return std::string(); },
    .twin = nullptr,
    .virtualPc = true,
    .walkSink = walkNotices,
    .readOptions = readRunnerOptions,
    .prepare = prepareMachine,
    .morePaths = runnerPaths,
    .beforeProgram = nullptr,
    .finish = finishRunner,
};

}  // namespace

int main(int argc, char** argv) {
    // Line by line also into a log, as on a real PC.
    StandardStreams::bufferOutputByLine();
    sim::RunnerConsole terminal;
    hostopts::ConsoleLog console(terminal);
    try {
        return programs::runSequence(SIM_PARTS, console, argc, argv);
    } catch (const sim::PowerCut& cut) {
        console.flush(MessageStream::Output);
        if (terminal.errorLineOpen()) console.errText("\n");
        runnerError(console, "power cut " + cut.when());
        hostopts::countPageCutByPower(programs::currentRunRecord());
        // The program's state, its heap among it, is abandoned mid-run as a
        // real power failure leaves it: no exit handler may run over it.
        // The power cut's status stands; a file that could not be written is named.
        writeAfterRunFiles(console, programs::currentRunRecord(), POWER_CUT_STATUS);
        hostopts::writeConsoleLog(console, options.host.logPath, POWER_CUT_STATUS);
        std::fflush(nullptr);
        std::_Exit(POWER_CUT_STATUS);
    }
}
