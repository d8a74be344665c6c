// One run of the program, from the banner to "FINISHED".
#pragma once

#include <cstdint>

// Performs one run and returns the process exit status (always 1).
int runProgram(int argc, char** argv);

// Everything that touches the card, for a valid image of `imageLength` bytes.
void updateCard(std::int32_t imageLength);
