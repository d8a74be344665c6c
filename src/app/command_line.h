// The command line: fills the run options, or ends the process for help, a
// bad option or a misplaced argument.
#pragma once

void parseCommandLine(int argc, char** argv);
void printUsage();
