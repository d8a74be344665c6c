// The command line: fills the run options, or ends the process for help
// (status 0), a bad option or a misplaced argument (status 2).
#pragma once

// Returns 1 when the run may go on, 0 when the device number in force was
// refused: a run must not guess which card was meant.
int parseCommandLine(int argc, char** argv);
void printUsage();

// 1 when the argument is one of the program's options ('-' or '/' and a
// letter, where a '/' path is no option), 0 when it is a file name.
int isOptionArgument(const char* argument);
