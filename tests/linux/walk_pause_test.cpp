// The Linux host's pause in the page walk: the walk's sink, followed by the
// host options as in every run, hands the pause to a monotonic sleep of that
// length; the virtual PC's sink has none, so its walk polls on unpaused.
#include <gtest/gtest.h>

#include <vector>

#include "app/walk_notices.h"
#include "hostopts/run_follower.h"
#include "platform/linux/walk_pause.h"
#include "programs/romsmith/walk_sink.h"

namespace {

std::vector<timespec> sleeps;

int recordSleep(const timespec* duration) {
    sleeps.push_back(*duration);
    return 0;
}

class WalkPause : public ::testing::Test {
protected:
    void SetUp() override {
        sleeps.clear();
        linuxhost::useSleepCall(recordSleep);
    }
    void TearDown() override { linuxhost::useSleepCall(nullptr); }

    ::Run run;
    hostopts::FollowedRun followed;
};

TEST_F(WalkPause, TheLinuxWalkSleepsEachPauseThroughTheFollowedSink) {
    const ProgrammingSink host = linuxhost::walkSink(run);
    hostopts::followRun(followed, run, &host);
    ASSERT_NE(run.sink, nullptr);
    ASSERT_NE(run.sink->pause, nullptr);
    run.sink->pause(run.sink->context, 1000);
    run.sink->pause(run.sink->context, 2500000);
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0].tv_sec, 0);
    EXPECT_EQ(sleeps[0].tv_nsec, 1000000);
    EXPECT_EQ(sleeps[1].tv_sec, 2);
    EXPECT_EQ(sleeps[1].tv_nsec, 500000000);
}

TEST_F(WalkPause, TheVirtualPcsSinkHasNoPause) {
    const ProgrammingSink host = walkNotices(run);
    hostopts::followRun(followed, run, &host);
    EXPECT_EQ(run.sink->pause, nullptr);
    hostopts::followRun(followed, run, nullptr);
    EXPECT_EQ(run.sink->pause, nullptr);
}

}  // namespace
