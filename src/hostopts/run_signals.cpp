#include "hostopts/run_signals.h"

#include <csignal>
#include <ctime>

#include "common/ending_signals.h"
#include "files/whole_file.h"

namespace hostopts {

namespace {

volatile std::sig_atomic_t firstSignal = 0;
bool held = false;
sigset_t caught;  // the run's signals that the handler catches

void recordSignal(int signal) {
    if (firstSignal == 0) firstSignal = signal;
}

// Those that end a process, and those that stop it (which would stop the
// walk mid-page).
std::vector<int> runSignals() {
    std::vector<int> numbers = signals::endingSignals();
    numbers.insert(numbers.end(), {SIGTSTP, SIGTTOU, SIGTTIN});
    return numbers;
}

}  // namespace

void catchRunSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    files::ignoreFileSizeSignal();
    // No SA_RESTART: a wait on a FIFO or a terminal before the walk returns
    // at once, and the run ends there.
    caught = signals::catchSignals(runSignals(), recordSignal);
    firstSignal = 0;
    held = false;
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

int arrivedRunSignal() {
    return firstSignal;
}

void holdRunSignals() {
    sigprocmask(SIG_BLOCK, &caught, nullptr);
    held = true;
}

void noteHeldRunSignals() {
    if (!held) return;
    const timespec none{0, 0};
    for (int signal; (signal = sigtimedwait(&caught, nullptr, &none)) > 0;) recordSignal(signal);
}

int releaseRunSignals() {
    if (!held) return firstSignal;
    noteHeldRunSignals();
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
    held = false;
    return firstSignal;
}

}  // namespace hostopts
