#include "programs/run_sequence.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/last_word.h"
#include "app/program_run.h"
#include "app/version.h"
#include "common/message_sink.h"
#include "eprom/flash_parts.h"
#include "hostopts/backup_guard.h"
#include "hostopts/run_follower.h"
#include "hostopts/run_record.h"
#include "hostopts/run_signals.h"

namespace programs {

namespace {

constexpr char HOST_OPTIONS_POINTER[] =
    "romsmith: --help shows the host options too (--list, --slot, --save, --report and the rest)\n";

// One sequence: what its end hands the runner. It lives in runSequence's
// frame, from the command line to the end.
struct Sequence {
    Sequence(const RunnerParts& runner, hostopts::ConsoleLog& console) : parts(runner), messages(console) {}

    const RunnerParts& parts;
    hostopts::HostOptions options;
    // What the host options keep of the run: its record, its backup.
    hostopts::FollowedRun followed;
    RunStage stage = RunStage::HostCommand;
    std::string reportPath;  // the report's, once found sound
    hostopts::ConsoleLog& messages;  // the run's sink, as main handed it
    std::string logPath;             // --log's, once found sound

    // The one end of the sequence, for every way it ends: the runner's
    // finish writes what every run leaves (its files, the report) and gives
    // the exit status; after it, a program run that stored into the EPROM
    // ends with the last word on what the card holds; then the log, last,
    // so that it holds every line of the run. A step that belongs to the end
    // of every run goes here.
    //
    // A power cut of the virtual PC has no last word: the machine is off,
    // the runner's power-cut line is the run's last, and the EPROM it saved
    // tells what the card holds.
    int end(RunStage at, RunEnding ending, int status) {
        stage = at;
        hostopts::RunRecord& record = followed.record;
        const int finished = parts.finish(RunEnd{stage, ending, status, &options, &record, reportPath, &messages});
        if (stage == RunStage::ProgramRun && record.storeReached && ending != RunEnding::Abandoned) {
            announceLastWord(messages, record.holdsImage, record.soundBackup ? record.soundBackup->c_str() : nullptr);
        }
        return hostopts::writeConsoleLog(messages, logPath, finished);
    }
};

// The program's end at its command line (help, a refused option): it leaves
// the program's run by unwinding to the sequence, which ends the run.
struct ProgramEnded {
    int status;
};

void endAtCommandLine(void*, int status) { throw ProgramEnded{status}; }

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

int runSequence(const RunnerParts& parts, hostopts::ConsoleLog& messages, int argc, char** argv) {
    // No signal, closed pipe or size limit ends the process unasked.
    hostopts::catchRunSignals();

    // 1. The command line: the host options, help and version, and every
    // file they name, checked before anything reaches a card.
    Sequence sequence(parts, messages);
    hostopts::RunRecord& record = sequence.followed.record;
    std::vector<std::string> programArguments;
    std::string error;
    const bool read = parts.readOptions(argc, argv, sequence.options, programArguments, error);
    const hostopts::HostOptions& options = sequence.options;
    const hostopts::RunPaths paths = runPaths(parts, options, programArguments);
    sequence.reportPath = hostopts::soundOutput(paths, "--report");
    sequence.logPath = hostopts::soundOutput(paths, "--log");
    if (read) {
        error = hostopts::runPathsProblem(paths);
    }
    if (!error.empty()) {
        messages.err("%s: %s\n", parts.name, error.c_str());
        return sequence.end(RunStage::OptionsRefused, RunEnding::Returned, EXIT_STATUS_USAGE);
    }
    if (options.help || options.version) {
        if (options.help) {
            messages.outText(parts.usage.c_str());
        } else {
            printVersion(messages, parts.name);
        }
        record.command = options.help ? "help" : "version";
        record.programOutcome = RunOutcome::Help;
        return sequence.end(RunStage::Help, RunEnding::Returned, EXIT_STATUS_SUCCESS);
    }

    // 2. The runner's own setting up, before anything reaches a card.
    if (parts.prepare) {
        if (const std::optional<int> status = parts.prepare(options, messages)) {
            return sequence.end(RunStage::RunnerRefused, RunEnding::Returned, *status);
        }
    }
    // The run's buffers are large: it lives on the heap, to the end of the sequence.
    const std::unique_ptr<Run> made = std::make_unique<Run>();
    Run& run = *made;
    run.cards.messages = &messages;
    run.end = {nullptr, endAtCommandLine};
    // The part the user read off the board, if named, for the walk to write
    // with after the part's own product ID is heard (--flash-part).
    run.flashPartNamed = options.flashPart.empty() ? nullptr : findFlashPartByName(options.flashPart.c_str());
    hostopts::noteCardSlot(options, run.options);  // --slot, for the command's or the program's card
    ProgramArguments program(programArguments);
    try {
        // 3. A host command takes the run's place.
        if (auto status = hostopts::runHostCommand(run, options, program.argc(), program.argv(),
                                                   {parts.verdict, parts.twin, parts.ownPartNote,
                                                    backupSettingsFor(options, parts).folder})) {
            record.command = commandName(options);
            record.programOutcome = commandOutcome(*status);
            return sequence.end(RunStage::HostCommand, RunEnding::Returned,
                                hostopts::endRunForSignals(messages, record, *status));
        }

        // 4. The program's run, followed for the backup and the report.
        hostopts::FollowedRun& followed = sequence.followed;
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

        // 5. What the runner writes after the run, with the status a signal
        // that came before the first store gives it.
        return sequence.end(RunStage::ProgramRun, RunEnding::Returned,
                            hostopts::endRunForSignals(messages, record, status));
    } catch (const ProgramEnded& ended) {
        // The program ends the run only after its usage (help, a bad
        // option): its own options are all it names.
        messages.errText(HOST_OPTIONS_POINTER);
        const int status = sequence.stage == RunStage::ProgramRun ? hostopts::noteProgramOutcome(sequence.followed)
                                                                  : ended.status;
        return sequence.end(sequence.stage, RunEnding::ProgramEnded, status);
    } catch (...) {
        if (parts.abandoned) {
            if (const std::optional<int> status = parts.abandoned(record, messages)) {
                return sequence.end(sequence.stage, RunEnding::Abandoned, *status);
            }
        }
        throw;
    }
}

}  // namespace programs
