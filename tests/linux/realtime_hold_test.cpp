// The real-time hold of the page walk: memory lock and SCHED_FIFO taken,
// put back as they were found, and one line when the kernel refuses.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/realtime_hold.h"
#include "support/capture.h"
#include "support/child_process.h"

namespace {

using linuxhost::holdRealTime;
using linuxhost::releaseRealTime;

// A kernel that records every call and grants or refuses as told.
struct FakeKernel {
    int lockError = 0;      // errno for mlockall, 0 to grant
    int priorityError = 0;  // errno for sched_setscheduler to SCHED_FIFO
    int policy = SCHED_OTHER;
    int priority = 0;
    bool locked = false;
    std::vector<std::string> calls;
};

FakeKernel* kernel = nullptr;

int fakeLockAll(int flags) {
    kernel->calls.push_back("mlockall " + std::to_string(flags));
    if (kernel->lockError != 0) {
        errno = kernel->lockError;
        return -1;
    }
    kernel->locked = true;
    return 0;
}

int fakeUnlockAll() {
    kernel->calls.push_back("munlockall");
    kernel->locked = false;
    return 0;
}

int fakeGetScheduler(pid_t) { return kernel->policy; }

int fakeGetParam(pid_t, sched_param* param) {
    param->sched_priority = kernel->priority;
    return 0;
}

int fakeSetScheduler(pid_t, int policy, const sched_param* param) {
    kernel->calls.push_back("setscheduler " + std::to_string(policy) + " " + std::to_string(param->sched_priority));
    if (policy == SCHED_FIFO && kernel->priorityError != 0) {
        errno = kernel->priorityError;
        return -1;
    }
    kernel->policy = policy;
    kernel->priority = param->sched_priority;
    return 0;
}

class RealTimeHold : public ::testing::Test {
protected:
    void SetUp() override {
        kernel = &fake;
        linuxhost::useSchedulingCalls({fakeLockAll, fakeUnlockAll, fakeGetScheduler, fakeGetParam, fakeSetScheduler});
    }
    void TearDown() override {
        releaseRealTime();
        linuxhost::useSchedulingCalls(linuxhost::kernelSchedulingCalls());
        kernel = nullptr;
    }
    FakeKernel fake;
};

const std::string kLock = "mlockall " + std::to_string(MCL_CURRENT | MCL_FUTURE);
const std::string kFifo = "setscheduler " + std::to_string(SCHED_FIFO) + " 40";

TEST_F(RealTimeHold, TakesLockAndPriorityAndPutsBackWhatItFound) {
    fake.policy = SCHED_RR;
    fake.priority = 7;
    CapturedOutput held = captureOutput([] { holdRealTime(); });
    EXPECT_EQ(held.err, "");
    EXPECT_EQ(fake.policy, SCHED_FIFO);
    EXPECT_TRUE(fake.locked);
    holdRealTime();  // held already: nothing more
    releaseRealTime();
    releaseRealTime();  // released already: nothing more
    EXPECT_EQ(fake.policy, SCHED_RR);
    EXPECT_EQ(fake.priority, 7);
    EXPECT_FALSE(fake.locked);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{kLock, kFifo, "setscheduler " + std::to_string(SCHED_RR) + " 7",
                                                    "munlockall"}));
}

struct RefusalCase {
    const char* name;
    int lockError;
    int priorityError;
    std::string line;  // "" when nothing is refused
    std::vector<std::string> releaseCalls;
};

TEST_F(RealTimeHold, ARefusalIsOneLineAndTheWalkGoesOn) {
    const RefusalCase cases[] = {
        {"priority refused", 0, EPERM,
         "romsmith: the kernel refused real-time priority (Operation not permitted); other tasks may pause a page "
         "load, and such a page is written again\n",
         {"munlockall"}},
        {"lock refused", ENOMEM, 0,
         "romsmith: the kernel refused to lock the program's memory (Cannot allocate memory); a page fault may "
         "pause a page load, and such a page is written again\n",
         {"setscheduler " + std::to_string(SCHED_OTHER) + " 0"}},
        {"both refused", EPERM, EPERM,
         "romsmith: the kernel refused real-time priority (Operation not permitted) and the memory lock; other "
         "tasks may pause a page load, and such a page is written again\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeKernel{};
        fake.lockError = c.lockError;
        fake.priorityError = c.priorityError;
        CapturedOutput held = captureOutput([] { holdRealTime(); });
        EXPECT_EQ(held.err, c.line);
        EXPECT_EQ(held.out, "");
        fake.calls.clear();
        releaseRealTime();
        EXPECT_EQ(fake.calls, c.releaseCalls) << "only what was taken is put back";
        EXPECT_EQ(fake.policy, SCHED_OTHER);
        EXPECT_FALSE(fake.locked);
    }
}

// On the real kernel, in a child process: where the kernel grants it the
// process runs SCHED_FIFO while held and under its old policy afterwards.
TEST(RealTimeHoldOnThisKernel, IsTakenAndPutBack) {
    ChildResult r = runInChild([] {
        const int before = ::sched_getscheduler(0);
        holdRealTime();
        const int during = ::sched_getscheduler(0);
        releaseRealTime();
        const int after = ::sched_getscheduler(0);
        if (during != SCHED_FIFO) return 77;  // refused here (no CAP_SYS_NICE)
        return after == before ? 0 : 1;
    });
    if (r.exitStatus == 77) {
        EXPECT_NE(r.err.find("romsmith: the kernel refused real-time priority"), std::string::npos) << r.err;
        GTEST_SKIP() << "this kernel refuses real-time priority here";
    }
    EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
