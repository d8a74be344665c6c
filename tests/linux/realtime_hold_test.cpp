// The real-time hold of the page walk: memory lock and SCHED_FIFO taken,
// put back as they were found, and one line when the kernel refuses.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_scheduler.h"
#include "platform/linux/realtime_hold.h"
#include "support/capture.h"
#include "support/child_process.h"

namespace {

using linuxhost::holdRealTime;
using linuxhost::releaseRealTime;

// The fake records each call and holds the policy, priority and lock state that the tests inspect.
// The hold itself is remembered between calls that take no arguments, so every test must release
// what it holds.
class RealTimeHold : public ::testing::Test {
protected:
    FakeScheduler fake;
};

const std::string kLock = lockCall();
const std::string kFifo = schedulerCall(SCHED_FIFO, linuxhost::WALK_REALTIME_PRIORITY);

TEST_F(RealTimeHold, TakesLockAndPriorityAndPutsBackWhatItFound) {
    fake.policy = SCHED_RR;
    fake.priority = 7;
    CapturedOutput held = captureOutput([] { holdRealTime(messagesOr(nullptr)); });
    EXPECT_EQ(held.err, "");
    EXPECT_EQ(fake.policy, SCHED_FIFO);
    EXPECT_TRUE(fake.locked);
    holdRealTime(messagesOr(nullptr));  // held already: nothing more
    releaseRealTime();
    releaseRealTime();  // released already: nothing more
    EXPECT_EQ(fake.policy, SCHED_RR);
    EXPECT_EQ(fake.priority, 7);
    EXPECT_FALSE(fake.locked);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{kLock, kFifo, schedulerCall(SCHED_RR, 7), "munlockall"}));
}

TEST_F(RealTimeHold, AProcessAlreadyAtAHigherPriorityKeepsIt) {
    fake.policy = SCHED_FIFO;
    fake.priority = 60;
    CapturedOutput held = captureOutput([] { holdRealTime(messagesOr(nullptr)); });
    EXPECT_EQ(held.err, "");
    releaseRealTime();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{kLock, "munlockall"}));
    EXPECT_EQ(fake.priority, 60);
}

struct RefusalCase {
    const char* name;
    int lockError;
    // Both errors are errno values that the fake returns for the matching call; 0 lets the call
    // succeed.
    int priorityError;
    std::string line;  // "" when nothing is refused
    // Calls expected from the release alone. With the lock refused and the priority granted, that
    // is just the return to SCHED_OTHER.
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
         {schedulerCall(SCHED_OTHER, 0)}},
        {"both refused", EPERM, EPERM,
         "romsmith: the kernel refused real-time priority (Operation not permitted) and the memory lock; other "
         "tasks may pause a page load, and such a page is written again\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.policy = SCHED_OTHER;
        fake.priority = 0;
        fake.lockError = c.lockError;
        fake.priorityError = c.priorityError;
        CapturedOutput held = captureOutput([] { holdRealTime(messagesOr(nullptr)); });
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
        holdRealTime(messagesOr(nullptr));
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
