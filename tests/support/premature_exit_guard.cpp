// Turns an exit of a test process in the middle of a test into a failure. Code under test that ends the process (exit(0) for help or a bad
// option) would otherwise end a test binary with status 0, which CTest takes
// for a pass. Child processes forked by a test exit as they please.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

pid_t testProcess = 0;
bool testRunning = false;

class FinishListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { testRunning = true; }
    void OnTestEnd(const testing::TestInfo&) override { testRunning = false; }
};

void refusePrematureExit() {
    if (getpid() == testProcess && testRunning) {
        const char message[] = "test process ended in the middle of a test\n";
        (void)!write(2, message, sizeof message - 1);
        _exit(99);
    }
}

const bool installed = [] {
    testProcess = getpid();
    testing::UnitTest::GetInstance()->listeners().Append(new FinishListener);
    std::atexit(refusePrematureExit);
    return true;
}();

}  // namespace
