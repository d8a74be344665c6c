// romsmith-sim: the program run on the virtual PC. The runner's own options
// come first; everything else goes to the program, whose output and exit
// status are passed through untouched. The run is romsmith's own sequence
// (programs/run_sequence.h); only the host and the files around it differ.
#include <cstdio>
#include <cstdlib>
#include <memory>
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

void runnerError(MessageSink& messages, const std::string& message) {
    messages.err("romsmith-sim: %s\n", message.c_str());
}

// What the runner keeps over one run, made by main: its options, the
// virtual PC it builds and installs for the host's calls, and the
// configuration before the run. Its parts are the sequence's.
class SimRunner {
  public:
    // `terminal` is the console under the run's sink, as main made it.
    explicit SimRunner(const sim::RunnerConsole& terminal) : terminal_(terminal) {}
    programs::RunnerParts parts();

  private:
    std::optional<sim::PciSlot> firstFlashCard() const;
    bool writeAfterRunFiles(MessageSink& messages, const hostopts::RunRecord& record, int status);
    bool readOptions(int argc, char** argv, hostopts::HostOptions& host, std::vector<std::string>& programArguments,
                     std::string& error);
    std::optional<int> prepareMachine(MessageSink& messages);
    std::optional<int> powerCut(hostopts::RunRecord& record, MessageSink& messages) const;
    int finish(const programs::RunEnd& end);
    void morePaths(hostopts::RunPaths& paths) const;

    const sim::RunnerConsole& terminal_;
    simrunner::RunnerOptions options_;
    std::unique_ptr<sim::Machine> machine_;
    std::optional<sim::MachineInstallation> installed_;  // the host's calls go to machine_
    std::vector<sim::ConfigSnapshot> configBefore_;
};

// The card --eprom fills: the first card with a flash.
std::optional<sim::PciSlot> SimRunner::firstFlashCard() const {
    for (const sim::DeviceInfo& device : machine_->devices()) {
        if (device.hasFlash) return device.slot;
    }
    return std::nullopt;
}

// Writes the files asked for after the run or a command, the report with
// the run's members; false after a message.
bool SimRunner::writeAfterRunFiles(MessageSink& messages, const hostopts::RunRecord& record, int status) {
    std::vector<std::string> errors;
    const sim::ReportMembers members = [&record, status](JsonWriter& json) {
        hostopts::writeRunMembers(json, record, status);
    };
    // --save-eprom writes the card the run opened, else the one --eprom
    // filled. A --list opens every card in turn only to read it: the last one
    // read is no card of the user's choosing, so it writes the --eprom card.
    const std::optional<sim::PciSlot> saved =
        options_.host.list ? firstFlashCard() : sim::openedCardElse(*machine_, firstFlashCard());
    const bool ok = sim::writeRunnerFiles(options_.files, *machine_, saved, configBefore_, members, errors);
    for (const std::string& error : errors) runnerError(messages, error);
    return ok;
}

bool SimRunner::readOptions(int argc, char** argv, hostopts::HostOptions& host,
                            std::vector<std::string>& programArguments, std::string& error) {
    if (!simrunner::parseRunnerOptions(argc, argv, options_, error)) {
        return false;
    }
    host = options_.host;
    host.help = options_.help;
    host.version = options_.version;
    programArguments = options_.programArguments;
    return true;
}

// The virtual PC, built before anything reaches a card.
std::optional<int> SimRunner::prepareMachine(MessageSink& messages) {
    sim::MachineDescription description;
    std::string error;
    if (!sim::loadRunnerMachine(options_.files, description, error) ||
        !sim::checkRunnerTargets(options_.files, error)) {
        runnerError(messages, error);
        return RUNNER_ERROR_STATUS;
    }
    machine_ = std::make_unique<sim::Machine>(description);
    configBefore_ = sim::snapshotConfiguration(*machine_);
    installed_.emplace(*machine_);
    return std::nullopt;
}

// A power cut of the virtual PC abandons the run where it stood, as a real
// power failure does: the page being written counts, the status is the
// power cut's.
std::optional<int> SimRunner::powerCut(hostopts::RunRecord& record, MessageSink& messages) const {
    try {
        throw;
    } catch (const sim::PowerCut& cut) {
        messages.flush(MessageStream::Output);
        if (terminal_.errorLineOpen()) messages.errText("\n");
        runnerError(messages, "power cut " + cut.when());
        hostopts::countPageCutByPower(record);
        return POWER_CUT_STATUS;
    } catch (...) {
        return std::nullopt;
    }
}

// Before the machine is made (a refused command line, help) the report holds
// the run's members alone; a machine the runner refused leaves no report.
int SimRunner::finish(const programs::RunEnd& end) {
    if (end.stage == programs::RunStage::RunnerRefused) return end.status;
    if (machine_ == nullptr) {
        if (end.stage == programs::RunStage::OptionsRefused) end.record->programOutcome = RunOutcome::Usage;
        return hostopts::writeRunReport(*end.messages, *end.record, end.reportPath, end.status) ? end.status : RUNNER_ERROR_STATUS;
    }
    const bool written = writeAfterRunFiles(*end.messages, *end.record, end.status);
    // After a power cut its status stands; a file that could not be written
    // is named. Otherwise the run is over: a file lost now leaves what the
    // run did to the card as it was, and the status says so.
    if (end.ending == programs::RunEnding::Abandoned) return end.status;
    return written ? end.status : hostopts::statusWithFileLost(end.status);
}

// The runner's own files: the machine it reads, what it writes after the run.
void SimRunner::morePaths(hostopts::RunPaths& paths) const {
    for (const files::NamedPath& input : sim::runnerInputs(options_.files)) paths.inputs.push_back(input);
    for (const files::NamedPath& output : sim::runnerOutputs(options_.files)) paths.outputs.push_back(output);
}

programs::RunnerParts SimRunner::parts() {
    return {
        .name = "romsmith-sim",
        .usage = simrunner::runnerUsage(),
        .defaultBackupFolder = "",
        .verdict = [](const hostopts::ListedCard&) { return std::string(); },
        .twin = nullptr,
        .ownPartNote = "  (the virtual card's own)",
        .walkSink = walkNotices,
        .readOptions = [this](int argc, char** argv, hostopts::HostOptions& host,
                              std::vector<std::string>& programArguments,
                              std::string& error) { return readOptions(argc, argv, host, programArguments, error); },
        .prepare = [this](const hostopts::HostOptions&, MessageSink& messages) { return prepareMachine(messages); },
        .morePaths = [this](hostopts::RunPaths& paths) { morePaths(paths); },
        .beforeProgram = nullptr,
        .abandoned = [this](hostopts::RunRecord& record, MessageSink& messages) { return powerCut(record, messages); },
        .finish = [this](const programs::RunEnd& end) { return finish(end); },
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line also into a log, as on a real PC.
    StandardStreams::bufferOutputByLine();
    sim::RunnerConsole terminal;
    hostopts::ConsoleLog console(terminal);
    SimRunner runner(terminal);
    return programs::runSequence(runner.parts(), console, argc, argv);
}
