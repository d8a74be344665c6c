// The end a test hands the program's command line where the process is to
// end with the run (in a child of runInChild): the exit status of help or a
// refused option becomes the child's.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "app/program_end.h"

inline const ProgramEnd PROCESS_END = {nullptr, [](void*, int status) {
                                           std::fflush(nullptr);
                                           std::exit(status);
                                       }};
