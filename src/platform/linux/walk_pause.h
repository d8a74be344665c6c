// Giving up the processor during the page walk while the part runs a write
// cycle. The walk runs at real-time priority; a real-time task that polls
// without ever sleeping is stopped by the kernel's real-time throttling
// (sched_rt_runtime_us, 950 ms of every second by default) for the rest of
// each second, and a stop that falls inside a page load cuts it short. A
// pause in each write cycle keeps the walk's share well below that limit.
#pragma once

#include <time.h>

#include <cstdint>

namespace linuxhost {

// Sleeps about `microseconds` on the monotonic clock. A signal that ends the
// sleep early ends the pause: the walk polls the part after it anyway.
void pauseWalk(std::uint32_t microseconds);

// The sleep pauseWalk makes; tests put a fake in its place (null: the
// kernel's clock_nanosleep on CLOCK_MONOTONIC again).
using SleepCall = int (*)(const timespec* duration);
void useSleepCall(SleepCall call);

}  // namespace linuxhost
