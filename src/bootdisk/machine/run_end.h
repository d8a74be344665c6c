// The end of a boot disk's run, wherever it comes from (the program's
// return, its exit for help or a bad option, an abort): the streams
// flushed, the run's record and console log put on the disk, the last
// line, and the restart.
#pragma once

#include <cstdint>

namespace bootdisk {

// Installed by the boot sequence before the program runs: puts the record
// and the log on the disk (the run's status given).
void setRunEndKeeper(void (*keeper)(int status));

[[noreturn]] void endRun(int status);

// The exit status also goes out through this port (QEMU's isa-debug-exit),
// 0 for none.
void setDebugExitPort(std::uint16_t port);

// A run that ends after its record was kept restarts the PC at once, with
// no key asked for (a disk booted over the network).
void setRestartAtEnd(bool restart);

// A restart at once, through the keyboard controller.
[[noreturn]] void resetMachine();

}  // namespace bootdisk
