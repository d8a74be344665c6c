/*
 * Remembers the first of a fixed set of signals and lets the caller postpone their delivery around
 * a critical stretch. catchRunSignals installs the handler and resets the state, holdRunSignals
 * blocks the set, and releaseRunSignals collects what is pending before it unblocks. The handler
 * and that collection both go through recordSignal, so a later signal does not replace an earlier
 * one.
 */
#include "hostopts/run_signals.h"

#include <csignal>
#include <cstring>
#include <ctime>

#include "files/whole_file.h"

namespace hostopts {

namespace {

constexpr int RUN_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN};

volatile std::sig_atomic_t firstSignal = 0;
bool held = false;

void recordSignal(int signal) {
    if (firstSignal == 0) firstSignal = signal;
}

sigset_t runSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : RUN_SIGNALS) sigaddset(&set, signal);
    return set;
}

}  // namespace

void catchRunSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    files::ignoreFileSizeSignal();
    struct sigaction action {};
    action.sa_handler = recordSignal;
    // The full mask keeps other signals out while the handler runs, so the test and the store in
    // recordSignal are not split by a second one.
    sigfillset(&action.sa_mask);
    // No SA_RESTART: a wait on a FIFO or a terminal before the walk returns
    // at once, and the run ends there.
    for (const int signal : RUN_SIGNALS) {
        struct sigaction before {};
        sigaction(signal, nullptr, &before);
        if (before.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
    // The reset has to come before the unblocking below: a signal already pending is delivered
    // there, and a later reset would erase it.
    firstSignal = 0;
    held = false;
    const sigset_t set = runSignalSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int arrivedRunSignal() {
    return firstSignal;
}

void holdRunSignals() {
    const sigset_t set = runSignalSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    held = true;
}

int releaseRunSignals() {
    if (!held) return firstSignal;
    const sigset_t set = runSignalSet();
    const timespec none{0, 0};
    // The zero timeout makes each call a poll that takes one pending signal, until a call returns
    // none.
    for (int signal; (signal = sigtimedwait(&set, nullptr, &none)) > 0;) recordSignal(signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    held = false;
    return firstSignal;
}

std::string runSignalName(int signal) {
    // The abbreviation comes without its prefix ("INT" for SIGINT) and is null for a number that
    // has none.
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

}  // namespace hostopts
