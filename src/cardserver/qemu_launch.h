// Starting QEMU with one proxy device per served function: a socket pair
// each, QEMU's end inherited and named on its command line.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "cardserver/guest_placement.h"
#include "cardserver/processor_placement.h"

namespace cardserver {

struct LaunchedQemu {
    pid_t pid = -1;
    std::vector<int> serverFds;  // one per placement, in order
};

// The -device argument for one placement with QEMU's socket `fd`.
std::string proxyDeviceArgument(const Placement& placement, int fd);

// Forks and runs `command` with the proxy devices appended; false with
// `error` set when the sockets or the process cannot be made. A command
// that cannot be executed ends the child with status 127. A QEMU command
// also gets `-name debug-threads=on`, and its first processor thread is put
// beside the calling thread unless `processors` leaves them alone (a note
// on standard error when that cannot be done; the guest runs all the same).
bool launchQemu(const std::vector<std::string>& command, const std::vector<Placement>& placements,
                const ProcessorPlacement& processors, LaunchedQemu& launched, std::string& error);

// Waits for QEMU; a text for a QEMU that failed, or "" for one that exited with 0.
std::string waitForQemu(pid_t pid);

}  // namespace cardserver
