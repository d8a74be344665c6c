// The host options' part in an ordinary run: it records what the run does
// for the report, keeps the backup before the first store (and stops the
// walk when it cannot), and gives back the board's identity from a backup
// when the ROM in place is not valid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/run.h"
#include "common/message_sink.h"
#include "eprom/page_programming.h"
#include "hostopts/backup_folder.h"
#include "hostopts/backup_guard.h"
#include "hostopts/bios_summary.h"
#include "hostopts/register_snapshot.h"
#include "hostopts/run_record.h"

namespace hostopts {

// What the host options keep of one run: its record for the report, where
// its backup goes, and what the hooks have seen of it. Made by the caller
// for one run; it must stay where it is while the run is followed.
struct FollowedRun {
    RunRecord record;
    BackupSettings backup;
    BackupCard card;                    // the card the run opened
    const std::uint8_t* rom = nullptr;  // the EPROM as the run read it
    std::vector<std::uint8_t> standIn;  // the backup whose identity is used
    std::int32_t imageLength = 0;
    BiosSummary image;                  // the image about to be written, personalised
    const std::uint8_t* imageBytes = nullptr;  // its bytes, in the run's image buffer
    RegisterSnapshot registers;         // a run that only compares puts them back
    ProgrammingSink hostSink{};  // the host's own, followed after ours
    const Run* run = nullptr;    // the run followed
    RunHooks hooks{};            // installed into the run
    ProgrammingSink sink{};
};

// Installs `followed`'s hooks into `run` (for its runProgram), with the
// record and the backup settings as the caller made them (what is stored in
// the record before, such as a start time, stays), and a page walk sink that keeps the backup (as
// `followed.backup` says) before the first store and then hands every event
// to a copy of `hostSink` (the host's own lines; may be null).
void followRun(FollowedRun& followed, Run& run, const ProgrammingSink* hostSink);

// Where the lines of the followed run go: its run's sink.
inline MessageSink& messagesOf(const FollowedRun& followed) {
    return messagesOr(followed.run != nullptr ? followed.run->cards.messages : nullptr);
}

// Records the outcome of the followed run (also when the program ended it at
// its command line), and returns the exit status it stands for (for a report
// written at exit).
int noteProgramOutcome(FollowedRun& followed);

// The status of a process ended by a signal, as a shell gives it: 128 + the
// signal's number.
constexpr int SIGNAL_STATUS_BASE = 128;

// Once the run (or a command in its place) is over: names a signal that came
// and was not named yet. Returns `status`, or 128 + the signal's number when
// it came before the first store (the run was "interrupted").
int endRunForSignals(MessageSink& messages, RunRecord& record, int status);

// A power cut ended the run inside the walk: the page being written, whose
// write cycle the cut came at the end of, counts as written.
void countPageCutByPower(RunRecord& record);

}  // namespace hostopts
