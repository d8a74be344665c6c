#include "programs/run_sequence.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/last_word.h"
#include "app/program_run.h"
#include "app/version.h"
#include "eprom/flash_parts.h"
#include "hostopts/backup_guard.h"
#include "hostopts/run_follower.h"
#include "hostopts/run_record.h"
#include "hostopts/run_signals.h"

namespace programs {

namespace {

constexpr char HOST_OPTIONS_POINTER[] =
    "romsmith: --help shows the host options too (--list, --slot, --save, --report and the rest)\n";

// The sequence under way, for the exit handler: the program ends the process
// itself after help and a refused command line.
struct Sequence {
    const RunnerParts* parts = nullptr;
    hostopts::HostOptions options;
    std::unique_ptr<Run> run;  // lives to the end of the process
    // What the host options keep of the run: its record, its backup.
    std::unique_ptr<hostopts::FollowedRun> followed = std::make_unique<hostopts::FollowedRun>();
    RunStage stage = RunStage::HostCommand;
    bool finished = true;  // finish has run (or no sequence is under way)
    std::string reportPath;  // the report's, once found sound
};

Sequence& current() {
    static Sequence sequence;
    return sequence;
}

// The end of every run: the runner's files and report, then, for a run that
// stored into the EPROM, the last word on what the card holds.
int finishOnce(int status, bool atExit) {
    Sequence& sequence = current();
    sequence.finished = true;
    hostopts::RunRecord& record = sequence.followed->record;
    const int ending = sequence.parts->finish(
        RunEnd{sequence.stage, status, &sequence.options, &record, atExit, sequence.reportPath});
    if (sequence.stage == RunStage::ProgramRun && record.storeReached) {
        announceLastWord(record.holdsImage, record.soundBackup ? record.soundBackup->c_str() : nullptr);
    }
    return ending;
}

// The files of the run: the host options', the program's arguments that
// name files, and the runner's own.
hostopts::RunPaths runPaths(const RunnerParts& parts, const hostopts::HostOptions& options,
                            const std::vector<std::string>& programArguments) {
    hostopts::RunPaths paths = hostopts::hostRunPaths(options, programArguments);
    if (parts.morePaths) parts.morePaths(paths);
    return paths;
}

// What a host command's report says it did to the card: nothing, whether it
// did what it should or not.
RunOutcome commandOutcome(int status) {
    return status == EXIT_STATUS_SUCCESS ? RunOutcome::Unchanged
           : status == EXIT_STATUS_USAGE ? RunOutcome::Usage
                                         : RunOutcome::Failed;
}

const char* commandName(const hostopts::HostOptions& options) {
    return options.list ? "list" : !options.savePath.empty() ? "save" : "twin";
}

void finishAtExit() {
    Sequence& sequence = current();
    if (sequence.finished) {
        return;
    }
    // The program ends the process only after its usage (help, a bad option):
    // its own options are all it names.
    std::fputs(HOST_OPTIONS_POINTER, stderr);
    const int status = sequence.stage == RunStage::ProgramRun ? hostopts::noteProgramOutcome(*sequence.followed)
                                                              : exitStatusFor(sequence.run->outcome);
    const int ending = finishOnce(status, true);
    if (ending != status) {
        std::fflush(stdout);
        _exit(ending);
    }
}

// The program's own command line: its name, then the arguments it is handed.
class ProgramArguments {
  public:
    explicit ProgramArguments(const std::vector<std::string>& arguments) : texts_{"romsmith"} {
        texts_.insert(texts_.end(), arguments.begin(), arguments.end());
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// The backup folder is the one named, else the runner's default; a backup
// is kept there unless --no-backup says otherwise or there is no folder.
hostopts::BackupSettings backupSettingsFor(const hostopts::HostOptions& options, const RunnerParts& parts) {
    const std::string folder = options.backupDir.empty() ? parts.defaultBackupFolder : options.backupDir;
    return {folder, !options.noBackup && !folder.empty()};
}

}  // namespace

hostopts::RunRecord& currentRunRecord() { return current().followed->record; }

int runSequence(const RunnerParts& parts, int argc, char** argv) {
    // No signal, closed pipe or size limit ends the process unasked.
    hostopts::catchRunSignals();

    // 1. The command line: the host options, help and version, and every
    // file they name, checked before anything reaches a card.
    Sequence& sequence = current();
    sequence = Sequence{};
    sequence.parts = &parts;
    hostopts::RunRecord& record = sequence.followed->record;
    std::vector<std::string> programArguments;
    std::string error;
    const bool read = parts.readOptions(argc, argv, sequence.options, programArguments, error);
    const hostopts::HostOptions& options = sequence.options;
    const hostopts::RunPaths paths = runPaths(parts, options, programArguments);
    sequence.reportPath = hostopts::soundOutput(paths, "--report");
    if (read) {
        error = hostopts::runPathsProblem(paths);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", parts.name, error.c_str());
        sequence.stage = RunStage::OptionsRefused;
        return finishOnce(EXIT_STATUS_USAGE, false);
    }
    if (options.help || options.version) {
        if (options.help) {
            std::fputs(parts.usage.c_str(), stdout);
        } else {
            printVersion(parts.name);
        }
        sequence.stage = RunStage::Help;
        record.command = options.help ? "help" : "version";
        record.programOutcome = RunOutcome::Help;
        return finishOnce(EXIT_STATUS_SUCCESS, false);
    }

    // 2. The runner's own setting up, before anything reaches a card.
    if (parts.prepare) {
        if (const std::optional<int> status = parts.prepare(options)) {
            return *status;
        }
    }
    sequence.run = std::make_unique<Run>();
    Run& run = *sequence.run;
    sequence.finished = false;
    // The part the user read off the board, if named, for the walk to write
    // with after the part's own product ID is heard (--flash-part).
    run.flashPartNamed = options.flashPart.empty() ? nullptr : findFlashPartByName(options.flashPart.c_str());
    hostopts::noteCardSlot(options, run.options);  // --slot, for the command's or the program's card
    static const bool exitHandlerInstalled = std::atexit(finishAtExit) == 0;
    (void)exitHandlerInstalled;

    // 3. A host command takes the run's place.
    ProgramArguments program(programArguments);
    if (auto status = hostopts::runHostCommand(run, options, program.argc(), program.argv(),
                                               {parts.verdict, parts.twin, parts.virtualPc,
                                                backupSettingsFor(options, parts).folder})) {
        record.command = commandName(options);
        record.programOutcome = commandOutcome(*status);
        return finishOnce(hostopts::endRunForSignals(record, *status), false);
    }

    // 4. The program's run, followed for the backup and the report.
    hostopts::FollowedRun& followed = *sequence.followed;
    followed.backup = backupSettingsFor(options, parts);
    const ProgrammingSink hostSink = parts.walkSink(run);
    hostopts::followRun(followed, run, &hostSink);
    run.mode = hostopts::runModeFor(options);
    sequence.stage = RunStage::ProgramRun;
    if (parts.beforeProgram) {
        parts.beforeProgram(run);
    }
    const int status = runProgram(run, program.argc(), program.argv());
    hostopts::noteProgramOutcome(followed);

    // 5. What the runner writes after the run, with the status a signal that
    // came before the first store gives it.
    return finishOnce(hostopts::endRunForSignals(followed.record, status), false);
}

}  // namespace programs
