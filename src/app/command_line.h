// The command line: fills the run options, or ends the run through the
// host's end for help (status 0), a bad option or a misplaced argument
// (status 2).
#pragma once

#include "app/program_end.h"
#include "app/run_options.h"
#include "app/run_outcome.h"
#include "common/message_sink.h"

// Fills `options` from the command line. Returns 1 when the run may go on,
// 0 when a value of -d, -m, -s, -b or --slot was refused anywhere on it (a
// value of -s or -b must fit 16 bits): a run must not guess which card or
// which values were meant. --slot VALUE (or --slot=VALUE) names the card by
// its PCI address. Before it ends the run through `end` it sets `outcome`
// to Help or Usage, for the end to read.
int parseCommandLine(MessageSink& messages, int argc, char** argv, RunOptions* options, RunOutcome* outcome,
                     const ProgramEnd& end);
void printUsage(MessageSink& messages);

// 1 when the argument is one of the program's options ('-' or '/' and a
// letter, where a '/' path is no option), 0 when it is a file name.
int isOptionArgument(const char* argument);
