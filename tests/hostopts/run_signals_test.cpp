// The run's signals in one process: which are caught, how those that come
// while held are taken, and their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "common/ending_signals.h"
#include "hostopts/run_signals.h"

namespace {

using namespace hostopts;

// Each case starts from the default disposition of every signal and leaves
// the process so again.
class RunSignals : public ::testing::Test {
  protected:
    void SetUp() override { defaults(); }
    void TearDown() override { defaults(); }
    static void defaults() {
        for (const int signal : signals::endingSignals()) std::signal(signal, SIG_DFL);
        for (const int signal : {SIGTSTP, SIGTTOU, SIGTTIN}) std::signal(signal, SIG_DFL);
    }
};

// Blocked signals wait by number; looked at between two, the first that came
// is the one named, whatever its number.
TEST_F(RunSignals, HeldSignalsAreTakenInTheOrderTheyCame) {
    catchRunSignals();
    holdRunSignals();
    std::raise(SIGUSR2);
    EXPECT_EQ(arrivedRunSignal(), 0) << "held, not taken";
    noteHeldRunSignals();
    std::raise(SIGINT);
    std::raise(SIGRTMIN);
    EXPECT_EQ(releaseRunSignals(), SIGUSR2);
    std::raise(SIGHUP);
    EXPECT_EQ(arrivedRunSignal(), SIGUSR2) << "the first stays the first";
}

// nohup leaves SIGHUP ignored: it stays so, is not blocked with the others,
// and one that comes while they are held is never taken for the run's.
TEST_F(RunSignals, ASignalIgnoredWhenTheRunStartsStaysIgnored) {
    std::signal(SIGHUP, SIG_IGN);
    catchRunSignals();
    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    std::raise(SIGHUP);
    EXPECT_EQ(arrivedRunSignal(), 0);
    holdRunSignals();
    std::raise(SIGHUP);
    EXPECT_EQ(releaseRunSignals(), 0);
    std::raise(SIGTERM);
    EXPECT_EQ(arrivedRunSignal(), SIGTERM) << "the others are caught";
}

// Every signal that would end a process and can be caught is among them, by
// the name the shell gives it; the unblockable ones, the processor's faults
// and those that end nothing are not.
TEST(EndingSignals, AreThoseThatEndAProcessByTheShellsNames) {
    const std::vector<int> ending = signals::endingSignals();
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX}) {
        EXPECT_NE(std::find(ending.begin(), ending.end(), signal), ending.end()) << signal;
    }
    for (const int signal : {SIGKILL, SIGSTOP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ,
                             SIGCHLD, SIGCONT, SIGURG, SIGWINCH}) {
        EXPECT_EQ(std::find(ending.begin(), ending.end(), signal), ending.end()) << signal;
    }
    for (const int signal : ending) {
        const std::string name = signals::signalName(signal);
        ASSERT_EQ(name.rfind("SIG", 0), 0u) << name;
        EXPECT_EQ(signals::signalNumber(name.substr(3)), signal) << name;
    }
    EXPECT_EQ(signals::signalName(SIGIO), "SIGIO");
    EXPECT_EQ(signals::signalName(SIGRTMIN), "SIGRTMIN");
    EXPECT_EQ(signals::signalName(SIGRTMIN + 3), "SIGRTMIN+3");
    EXPECT_EQ(signals::signalNumber("RTMAX"), SIGRTMAX);
    for (const char* none : {"", "SIGINT", "int", "RTMIN+", "RTMIN+99", "RTMIN-1", "NOSUCH"}) {
        EXPECT_EQ(signals::signalNumber(none), 0) << none;
    }
}

}  // namespace
