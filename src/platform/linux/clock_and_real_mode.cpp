// The monotonic clock, and the real-mode interrupt that a Linux process has
// no way to raise.
#include <time.h>

#include <cstdint>

#include "platform/host.h"

std::uint64_t hostMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// Refused: the registers stay as they were.
int hostRealModeInterrupt(std::uint8_t, RegisterBlock*) {
    return 0;
}
