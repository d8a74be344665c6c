// Keeping QEMU beside the server: the first processor thread found by its
// name in another process's task list, it and the threads that are no
// processor's pinned with the server to one processor, the guest's other
// processors left alone, and the --processor values taken or refused.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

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

// Threads of this process named as QEMU names its threads: its first and
// second processor threads and a helper of the main loop; they run until the
// fixture ends. Every thread's affinity is put back after.
class QemuLikeThreads : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = affinityOf(0);
        for (std::size_t i = 0; i < std::size(names_); ++i) {
            workers_.emplace_back([this, i] {
                pthread_setname_np(pthread_self(), names_[i]);
                tids_[i] = gettid();
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        }
        for (const auto& tid : tids_) {
            while (tid == 0) std::this_thread::yield();
        }
    }
    void TearDown() override {
        stop_ = true;
        for (std::thread& worker : workers_) worker.join();
        sched_setaffinity(0, sizeof saved_, &saved_);
    }
    pid_t firstVcpu() const { return tids_[0]; }
    pid_t secondVcpu() const { return tids_[1]; }
    pid_t helper() const { return tids_[2]; }

    const char* const names_[3] = {"CPU 0/TCG", "CPU 1/TCG", "call_rcu"};
    cpu_set_t saved_;
    std::vector<std::thread> workers_;
    std::atomic<pid_t> tids_[3] = {0, 0, 0};
    std::atomic<bool> stop_{false};
};

TEST_F(QemuLikeThreads, AGivenProcessorHoldsTheServerTheFirstVcpuAndTheHelpers) {
    const int processor = lastAllowedProcessor();
    const cpu_set_t before = affinityOf(secondVcpu());
    EXPECT_EQ(cardserver::placeBesideQemu(getpid(), {false, processor}), "");
    EXPECT_TRUE(onlyOn(0, processor));
    EXPECT_TRUE(onlyOn(firstVcpu(), processor));
    EXPECT_TRUE(onlyOn(helper(), processor));
    const cpu_set_t after = affinityOf(secondVcpu());
    EXPECT_TRUE(CPU_EQUAL(&before, &after)) << "the guest's second processor was pinned too";
}

TEST_F(QemuLikeThreads, ByDefaultTheyGoWhereTheServerRuns) {
    EXPECT_EQ(cardserver::placeBesideQemu(getpid(), {}), "");
    const cpu_set_t server = affinityOf(0);
    ASSERT_EQ(CPU_COUNT(&server), 1);
    for (pid_t thread : {firstVcpu(), helper()}) {
        const cpu_set_t placed = affinityOf(thread);
        EXPECT_TRUE(CPU_EQUAL(&server, &placed)) << thread;
    }
}

TEST(ProcessorPlacement, AProcessThatEndsFirstLeavesNothingToPlace) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    const cpu_set_t before = affinityOf(0);
    EXPECT_EQ(cardserver::placeBesideQemu(child, {}), "");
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
