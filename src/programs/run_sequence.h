// The one sequence of a run of romsmith, whatever it runs on: the host
// options, the host's own commands (--list, --save, --twin), the backup, the
// program's run with its hooks, and the files and report after it.
//
// romsmith on a real PC and romsmith-sim on the virtual PC call it alike and
// differ only in the parts they hand it (RunnerParts): their name and usage
// text, how they read their options, what they set up before a card is
// touched, their lines around the page walk, their backup default, their
// twin, and what they write when the run is over. So a rehearsal on the
// virtual PC is the real run in every step but the host.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "hostopts/console_log.h"
#include "hostopts/card_list.h"
#include "hostopts/host_commands.h"
#include "hostopts/host_options.h"
#include "hostopts/run_paths.h"
#include "hostopts/run_record.h"

namespace programs {

// How far a sequence got when it ended.
enum class RunStage {
    OptionsRefused,  // the host options or their files were refused: nothing else was done
    Help,            // --help or --version: shown, nothing else done
    RunnerRefused,   // the runner's own setting up refused the run (its message is shown)
    HostCommand,     // --list, --save or --twin took the run's place
    ProgramRun,      // the program ran (or ended the run at its command line)
};

// How the sequence came to its end.
enum class RunEnding {
    Returned,      // it ran to its end
    ProgramEnded,  // the program ended the run at its command line (help, a refused option)
    Abandoned,     // the host abandoned the run where it stood (a power cut of the virtual PC)
};

// What a runner is told when the sequence ends.
struct RunEnd {
    RunStage stage;
    RunEnding ending;
    int status;                           // the exit status so far
    const hostopts::HostOptions* options;  // as read (also when refused)
    hostopts::RunRecord* record;           // what the report tells of the run
    // Where the run's report may go: the --report named, unless it cannot be
    // written or names one of the run's inputs; "" for none.
    std::string reportPath;
    MessageSink* messages;  // the run's sink, for the runner's own lines
};

struct RunnerParts {
    const char* name;   // "romsmith": its --version line and the prefix of its own messages
    std::string usage;  // shown by --help
    // The backup folder without --backup-dir; "" keeps no backup unless one is named.
    std::string defaultBackupFolder;
    // Why --list would not write a card, "" when it would; and --twin (empty
    // when the host makes no twin).
    hostopts::WriteVerdict verdict;
    hostopts::TwinWriter twin;
    // What --flash-parts adds to the line of the part the host's cards carry
    // unless told otherwise ("" on a real PC, whose cards carry what they carry).
    const char* ownPartNote = "";
    // The host's own lines (and holds) around the page walk of `run`.
    std::function<ProgrammingSink(Run& run)> walkSink;
    // Reads the command line: the host options, and the arguments that go to
    // the program. False with a one-line `error` (shown after "name: ").
    std::function<bool(int argc, char** argv, hostopts::HostOptions& options,
                       std::vector<std::string>& programArguments, std::string& error)>
        readOptions;
    // After the options, before anything reaches a card (may be empty): a
    // status ends the run there (RunStage::RunnerRefused), after the
    // runner's own message.
    std::function<std::optional<int>(const hostopts::HostOptions& options, MessageSink& messages)> prepare;
    // The runner's own files beside the host options' (may be empty), all
    // checked together before anything reaches a card.
    std::function<void(hostopts::RunPaths& paths)> morePaths;
    // Just before the program runs on `run` (may be empty).
    std::function<void(Run& run)> beforeProgram;
    // When an exception of the host leaves a host command or the program's
    // run (a power cut of the virtual PC; may be empty): called inside its
    // handler, so that it may rethrow it to see what it is; the status the
    // run ends with, after the runner's own message and what it adds to the
    // record, or nullopt to let the exception pass.
    std::function<std::optional<int>(hostopts::RunRecord& record, MessageSink& messages)> abandoned;
    // Once, at every end of the sequence (see runSequence): writes what the
    // runner writes after a run and returns the exit status.
    std::function<int(const RunEnd& end)> finish;
};

// The whole process after the host has been configured; the exit status.
// Every end of it goes through one end (the runner's finish, then the log),
// whatever ends it: a refused command line, help, the runner's refusal, a
// host command, the program's return, the program ending the run at its
// command line, an abandoned run, a signal before the first store. Nothing
// of it outlives the call. Every message of the run goes to `console`,
// which keeps it for --log.
int runSequence(const RunnerParts& parts, hostopts::ConsoleLog& console, int argc, char** argv);

}  // namespace programs
