#include "programs/run_sequence.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/program_run.h"
#include "app/version.h"
#include "eprom/flash_parts.h"
#include "hostopts/backup_guard.h"
#include "hostopts/run_follower.h"

namespace programs {

namespace {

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
};

Sequence& current() {
    static Sequence sequence;
    return sequence;
}

int finishOnce(int status, bool atExit) {
    Sequence& sequence = current();
    sequence.finished = true;
    return sequence.parts->finish(RunEnd{sequence.stage, status, &sequence.options, &sequence.followed->record, atExit});
}

void finishAtExit() {
    Sequence& sequence = current();
    if (sequence.finished) {
        return;
    }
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

const hostopts::RunRecord& currentRunRecord() { return current().followed->record; }

int runSequence(const RunnerParts& parts, int argc, char** argv) {
    // 1. The command line: the host options, help and version.
    Sequence& sequence = current();
    sequence = Sequence{};
    sequence.parts = &parts;
    std::vector<std::string> programArguments;
    std::string error;
    if (!parts.readOptions(argc, argv, sequence.options, programArguments, error)) {
        std::fprintf(stderr, "%s: %s\n", parts.name, error.c_str());
        sequence.stage = RunStage::OptionsRefused;
        return finishOnce(EXIT_STATUS_USAGE, false);
    }
    const hostopts::HostOptions& options = sequence.options;
    if (options.help) {
        std::fputs(parts.usage.c_str(), stdout);
        return EXIT_STATUS_SUCCESS;
    }
    if (options.version) {
        return printVersion(parts.name);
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
    static const bool exitHandlerInstalled = std::atexit(finishAtExit) == 0;
    (void)exitHandlerInstalled;

    // 3. A host command takes the run's place.
    ProgramArguments program(programArguments);
    if (auto status = hostopts::runHostCommand(run, options, program.argc(), program.argv(),
                                               {parts.verdict, parts.twin})) {
        return finishOnce(*status, false);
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

    // 5. What the runner writes after the run.
    return finishOnce(status, false);
}

}  // namespace programs
