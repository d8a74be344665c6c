// The host options' part in an ordinary run: it records what the run does
// for the report, keeps the backup before the first store (and stops the
// walk when it cannot), and gives back the board's identity from a backup
// when the ROM in place is not valid.
#pragma once

#include "eprom/page_programming.h"

namespace hostopts {

// Installs the run's hooks for the next runProgram, with the record emptied,
// and a page walk sink that keeps the backup before the first store and then
// hands every event to `hostSink` (the host's own lines; may be null). The
// backup settings in force then apply.
void followRun(const ProgrammingSink* hostSink);

// Records whether the program ended the run at its command line, and returns
// the exit status its outcome stands for (for a report written at exit).
int noteProgramOutcome();

}  // namespace hostopts
