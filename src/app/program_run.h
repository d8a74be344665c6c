// One run of the program, from the banner to "FINISHED".
#pragma once

#include <cstdint>

#include "app/run.h"

// Performs one run on `run` (fresh, as the caller made it) and returns the
// process exit status, decided from what the run did (also left in
// run.outcome).
int runProgram(Run& run, int argc, char** argv);
