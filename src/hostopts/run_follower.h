// The host options' part in an ordinary run: it records what the run does
// for the report, keeps the backup before the first store (and stops the
// walk when it cannot), and gives back the board's identity from a backup
// when the ROM in place is not valid.
#pragma once

#include "app/run.h"
#include "eprom/page_programming.h"

namespace hostopts {

// Installs the hooks into `run` (for its runProgram), with the record
// emptied, and a page walk sink that keeps the backup before the first store
// and then hands every event to a copy of `hostSink` (the host's own lines;
// may be null). The backup settings in force then apply. `run` must outlive
// the process's exit handlers, which read its outcome.
void followRun(Run& run, const ProgrammingSink* hostSink);

// Records the outcome of the followed run (also when the program ended it at
// its command line), and returns the exit status it stands for (for a report
// written at exit).
int noteProgramOutcome();

}  // namespace hostopts
