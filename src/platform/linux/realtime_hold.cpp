#include "platform/linux/realtime_hold.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/message_sink.h"

namespace linuxhost {

namespace {

int kernelLockAll(int flags) { return ::mlockall(flags); }
int kernelUnlockAll() { return ::munlockall(); }
int kernelGetScheduler(pid_t pid) { return ::sched_getscheduler(pid); }
int kernelGetParam(pid_t pid, sched_param* param) { return ::sched_getparam(pid, param); }
int kernelSetScheduler(pid_t pid, int policy, const sched_param* param) {
    return ::sched_setscheduler(pid, policy, param);
}

const SchedulingCalls KERNEL_CALLS = {kernelLockAll, kernelUnlockAll, kernelGetScheduler, kernelGetParam,
                                      kernelSetScheduler};

SchedulingCalls calls = KERNEL_CALLS;

struct Hold {
    bool held = false;
    bool memoryLocked = false;
    bool priorityTaken = false;
    int foundPolicy = SCHED_OTHER;
    sched_param foundParam{};
};

Hold hold;

}  // namespace

const SchedulingCalls& kernelSchedulingCalls() {
    return KERNEL_CALLS;
}

void useSchedulingCalls(const SchedulingCalls& replacement) {
    calls = replacement;
}

void holdRealTime(MessageSink& messages) {
    if (hold.held) {
        return;
    }
    hold = Hold{};
    hold.held = true;
    hold.memoryLocked = calls.lockAll(MCL_CURRENT | MCL_FUTURE) == 0;
    const int lockError = hold.memoryLocked ? 0 : errno;
    const int policy = calls.getScheduler(0);
    bool alreadyHigher = false;
    if (policy >= 0 && calls.getParam(0, &hold.foundParam) == 0) {
        hold.foundPolicy = policy;
        // Started at a real-time priority at least as high: left as it is.
        const int plainPolicy = policy & ~SCHED_RESET_ON_FORK;
        alreadyHigher = (plainPolicy == SCHED_FIFO || plainPolicy == SCHED_RR) &&
                        hold.foundParam.sched_priority >= WALK_REALTIME_PRIORITY;
        if (!alreadyHigher) {
            sched_param param{};
            param.sched_priority = WALK_REALTIME_PRIORITY;
            hold.priorityTaken = calls.setScheduler(0, SCHED_FIFO, &param) == 0;
        }
    }
    const int priorityError = hold.priorityTaken ? 0 : errno;
    if (!hold.priorityTaken && !alreadyHigher) {
        messages.err("romsmith: the kernel refused real-time priority (%s)%s; other tasks may pause a page "
                     "load, and such a page is written again\n", std::strerror(priorityError),
                     hold.memoryLocked ? "" : " and the memory lock");
    } else if (!hold.memoryLocked) {
        messages.err("romsmith: the kernel refused to lock the program's memory (%s); a page fault may "
                     "pause a page load, and such a page is written again\n", std::strerror(lockError));
    }
}

void releaseRealTime() {
    if (!hold.held) {
        return;
    }
    // Nothing is restored if the priority was refused or was already high enough, since the
    // scheduling was then never changed.
    if (hold.priorityTaken) {
        calls.setScheduler(0, hold.foundPolicy, &hold.foundParam);
    }
    if (hold.memoryLocked) {
        calls.unlockAll();
    }
    // Clearing the record makes a repeated release do nothing and lets a later hold start afresh.
    hold = Hold{};
}

}  // namespace linuxhost
