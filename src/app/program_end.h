// How the program ends the run itself, at its command line (help, a refused
// option or argument), where it used to end the process: the host hands in
// the end of its run, which writes what every run leaves and never returns
// to the program.
#pragma once

struct ProgramEnd {
    void* context;
    // Ends the run with the exit status; does not return.
    void (*endRun)(void* context, int status);
};
