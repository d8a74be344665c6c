// Where QEMU's first virtual processor, its main loop and the serving thread
// run. Every access of the guest to the card is a hand-over from QEMU's
// processor thread to the server and back, and every timer tick of the
// guest one between QEMU's main loop and its processor thread; on one
// processor a hand-over is a switch between two threads, across two it is a
// wake-up of the other processor (often idle and asleep), which costs
// several times as much.
#pragma once

#include <string>
#include <sys/types.h>

namespace cardserver {

struct ProcessorPlacement {
    bool leaveAlone = false;  // --processor any: the scheduler places both
    int processor = -1;       // --processor N; -1: the one the server runs on when QEMU starts
};

// "any" or a processor number of this machine; false for anything else.
bool parseProcessorPlacement(const std::string& text, ProcessorPlacement& placement);

// True for a command that starts QEMU (a program named qemu-system-*),
// whose processor threads carry names once it runs with `-name debug-threads=on`.
bool isQemuCommand(const std::string& program);

// Waits (a few seconds at most, less when the process ends) for the thread
// of `pid` named "CPU 0/...", then puts it, every thread of `pid` that is
// no virtual processor's, and the calling thread on one processor. "" when
// placed or when the process ended first (nothing to place); otherwise what
// stood in the way.
std::string placeBesideQemu(pid_t pid, const ProcessorPlacement& placement);

}  // namespace cardserver
