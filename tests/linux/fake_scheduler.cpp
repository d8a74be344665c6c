/*
 * Replaces the kernel's memory-lock and scheduler calls with functions that work on the live
 * FakeScheduler through the pointer `installed`, so one object at a time can be in use. Calls that
 * change something are recorded before they are granted or refused, so a refused one is in the
 * list too. The two queries just return the current fields.
 */
#include "fake_scheduler.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/linux/realtime_hold.h"

namespace {

FakeScheduler* installed = nullptr;

void called(const std::string& call) {
    installed->calls.push_back(call);
    if (installed->onCall) installed->onCall();
}

int fakeLockAll(int flags) {
    called("mlockall " + std::to_string(flags));
    if (installed->lockError != 0) {
        errno = installed->lockError;
        return -1;
    }
    installed->locked = true;
    return 0;
}

int fakeUnlockAll() {
    called("munlockall");
    installed->locked = false;
    return 0;
}

int fakeGetScheduler(pid_t) { return installed->policy; }

int fakeGetParam(pid_t, sched_param* param) {
    param->sched_priority = installed->priority;
    return 0;
}

int fakeSetScheduler(pid_t, int policy, const sched_param* param) {
    called(schedulerCall(policy, param->sched_priority));
    // Leaving SCHED_FIFO is granted even when priorityError is set; entering it is what a test can
    // refuse.
    if (policy == SCHED_FIFO && installed->priorityError != 0) {
        errno = installed->priorityError;
        return -1;
    }
    installed->policy = policy;
    installed->priority = param->sched_priority;
    return 0;
}

}  // namespace

std::string lockCall() {
    return "mlockall " + std::to_string(MCL_CURRENT | MCL_FUTURE);
}

std::string schedulerCall(int policy, int priority) {
    return "setscheduler " + std::to_string(policy) + " " + std::to_string(priority);
}

FakeScheduler::FakeScheduler() {
    installed = this;
    linuxhost::useSchedulingCalls({fakeLockAll, fakeUnlockAll, fakeGetScheduler, fakeGetParam, fakeSetScheduler});
}

FakeScheduler::~FakeScheduler() {
    // The release must come while the fakes are still in place, and `installed` is cleared last
    // because they dereference it.
    linuxhost::releaseRealTime();
    linuxhost::useSchedulingCalls(linuxhost::kernelSchedulingCalls());
    installed = nullptr;
}
