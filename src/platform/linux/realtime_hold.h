// Keeps the page walk's bursts of stores tight on a preemptive kernel: the
// process's memory locked (no page fault inside a burst) and the process at
// real-time priority (no ordinary task runs in between) from the first page
// to the last, then both put back as they were found.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include "common/message_sink.h"

namespace linuxhost {

// Above every ordinary task, below the kernel's threaded interrupt handlers
// (50), so the machine's own interrupts are still served during a walk.
constexpr int WALK_REALTIME_PRIORITY = 40;

// The system calls the hold makes; tests put fakes in their place.
struct SchedulingCalls {
    int (*lockAll)(int flags);
    int (*unlockAll)();
    int (*getScheduler)(pid_t pid);
    int (*getParam)(pid_t pid, sched_param* param);
    int (*setScheduler)(pid_t pid, int policy, const sched_param* param);
};

const SchedulingCalls& kernelSchedulingCalls();
// Replaces the calls (until the next call); the kernel's are used by default.
void useSchedulingCalls(const SchedulingCalls& calls);

// Locks memory and takes SCHED_FIFO at WALK_REALTIME_PRIORITY, remembering
// what was in force. A refusal is one "romsmith: " line on standard error and
// the walk goes on without it. A second call while held does nothing.
void holdRealTime(MessageSink& messages);

// Puts the scheduling policy back and unlocks memory, where holdRealTime
// changed them. Does nothing when nothing is held.
void releaseRealTime();

}  // namespace linuxhost
