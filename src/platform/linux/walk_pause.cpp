/*
 * Splits a microsecond count into a timespec and passes it to a replaceable sleep call.
 */
#include "platform/linux/walk_pause.h"

namespace linuxhost {

namespace {

int kernelSleep(const timespec* duration) { return ::clock_nanosleep(CLOCK_MONOTONIC, 0, duration, nullptr); }

SleepCall sleepCall = kernelSleep;

}  // namespace

void pauseWalk(std::uint32_t microseconds) {
    // 1500000 gives 1 s and 500000000 ns; the remainder keeps tv_nsec below one second, as
    // clock_nanosleep requires.
    const timespec duration{static_cast<time_t>(microseconds / 1000000u),
                            static_cast<long>(microseconds % 1000000u) * 1000L};
    (void)sleepCall(&duration);
}

void useSleepCall(SleepCall call) {
    sleepCall = call != nullptr ? call : kernelSleep;
}

}  // namespace linuxhost
