// A kernel's memory lock and scheduler for the real-time hold, recorded and
// granted or refused as a test says, installed for the life of the object.
#pragma once

#include <sched.h>

#include <functional>
#include <string>
#include <vector>

struct FakeScheduler {
    FakeScheduler();
    ~FakeScheduler();

    int lockError = 0;      // errno for mlockall, 0 to grant
    int priorityError = 0;  // errno for sched_setscheduler to SCHED_FIFO, 0 to grant
    int policy = SCHED_OTHER;
    int priority = 0;
    bool locked = false;
    std::vector<std::string> calls;   // "mlockall 3", "setscheduler 1 40", "munlockall"
    std::function<void()> onCall;     // run at every call that changes something
};

// The texts `calls` records.
std::string lockCall();
std::string schedulerCall(int policy, int priority);
