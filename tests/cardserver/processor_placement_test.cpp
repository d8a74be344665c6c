// Keeping QEMU's first processor thread beside the server: the thread found
// by its name in another process's task list, both pinned to one processor,
// and the --processor values taken or refused.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "cardserver/processor_placement.h"

namespace {

using cardserver::ProcessorPlacement;

cpu_set_t affinityOf(pid_t thread) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(thread, sizeof set, &set);
    return set;
}

bool onlyOn(pid_t thread, int processor) {
    const cpu_set_t set = affinityOf(thread);
    return CPU_COUNT(&set) == 1 && CPU_ISSET(processor, &set);
}

int lastAllowedProcessor() {
    const cpu_set_t set = affinityOf(0);
    int last = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) last = CPU_ISSET(cpu, &set) ? cpu : last;
    return last;
}

// A thread of this process named as QEMU names its first processor thread;
// it runs until the fixture ends. The caller's affinity is put back after.
class NamedThread : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = affinityOf(0);
        worker_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "CPU 0/TCG");
            tid_ = gettid();
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (tid_ == 0) std::this_thread::yield();
    }
    void TearDown() override {
        stop_ = true;
        worker_.join();
        sched_setaffinity(0, sizeof saved_, &saved_);
    }
    cpu_set_t saved_;
    std::thread worker_;
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> stop_{false};
};

TEST_F(NamedThread, AGivenProcessorHoldsTheServerAndTheFirstVcpu) {
    const int processor = lastAllowedProcessor();
    EXPECT_EQ(cardserver::placeBesideFirstVcpu(getpid(), {false, processor}), "");
    EXPECT_TRUE(onlyOn(0, processor));
    EXPECT_TRUE(onlyOn(tid_, processor));
}

TEST_F(NamedThread, ByDefaultBothGoWhereTheServerRuns) {
    EXPECT_EQ(cardserver::placeBesideFirstVcpu(getpid(), {}), "");
    const cpu_set_t server = affinityOf(0);
    ASSERT_EQ(CPU_COUNT(&server), 1);
    const cpu_set_t vcpu = affinityOf(tid_);
    EXPECT_TRUE(CPU_EQUAL(&server, &vcpu));
}

TEST(ProcessorPlacement, AProcessThatEndsFirstLeavesNothingToPlace) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    const cpu_set_t before = affinityOf(0);
    EXPECT_EQ(cardserver::placeBesideFirstVcpu(child, {}), "");
    const cpu_set_t after = affinityOf(0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after)) << "the server was pinned with no thread beside it";
    waitpid(child, nullptr, 0);
}

TEST(ProcessorPlacement, ProcessorValues) {
    const struct {
        const char* text;
        bool taken;
        ProcessorPlacement placement;
    } cases[] = {
        {"any", true, {true, -1}}, {"0", true, {false, 0}}, {"", false, {}},    {"-1", false, {}},
        {"+0", false, {}},         {"1x", false, {}},       {"4096", false, {}}, {"ANY", false, {}},
    };
    for (const auto& c : cases) {
        ProcessorPlacement placement{false, 7};
        EXPECT_EQ(cardserver::parseProcessorPlacement(c.text, placement), c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(placement.leaveAlone, c.placement.leaveAlone) << c.text;
            EXPECT_EQ(placement.processor, c.placement.processor) << c.text;
        }
    }
    EXPECT_TRUE(cardserver::isQemuCommand("/usr/bin/qemu-system-x86_64"));
    EXPECT_TRUE(cardserver::isQemuCommand("qemu-system-aarch64"));
    EXPECT_FALSE(cardserver::isQemuCommand("/opt/qemu-system-x86_64/bin/proxy_peer"));
}

}  // namespace
