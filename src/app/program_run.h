// One run of the program, from the banner to "FINISHED".
#pragma once

#include <cstdint>

#include "app/run_outcome.h"

// Performs one run and returns the process exit status, decided from what the
// run did (also left in runOutcome).
int runProgram(int argc, char** argv);

// Everything that touches the card, for a valid image of `imageLength` bytes.
// Returns what became of the EPROM.
RunOutcome updateCard(std::int32_t imageLength);
