/*
 * Chooses which signals a process should handle, installs one handler for them, and translates
 * between signal numbers and names. Catching passes through the ignore filter first, so an
 * inherited SIG_IGN is left in place. Nothing is stored here; the only state touched is the
 * process's own signal dispositions.
 */
#include "common/ending_signals.h"

#include <cstring>

namespace signals {

namespace {

// The ending signals below the real-time ones.
constexpr int STANDARD_ENDING_SIGNALS[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGTERM,   SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

}  // namespace

std::vector<int> endingSignals() {
    std::vector<int> numbers(std::begin(STANDARD_ENDING_SIGNALS), std::end(STANDARD_ENDING_SIGNALS));
    // SIGRTMIN and SIGRTMAX are run-time calls in glibc, so this range cannot sit in the constexpr
    // table.
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) numbers.push_back(number);
    return numbers;
}

std::vector<int> notIgnored(const std::vector<int>& numbers) {
    std::vector<int> kept;
    for (const int number : numbers) {
        struct sigaction now {};
        // A null new action makes sigaction only report the current one; a number it rejects is
        // dropped.
        if (sigaction(number, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) kept.push_back(number);
    }
    return kept;
}

sigset_t catchSignals(const std::vector<int>& numbers, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    sigset_t caught;
    sigemptyset(&caught);
    for (const int number : notIgnored(numbers)) {
        // Only successful installs enter the set, so it can be smaller than the filtered list.
        if (sigaction(number, &action, nullptr) == 0) sigaddset(&caught, number);
    }
    return caught;
}

std::string signalName(int number) {
    if (number >= SIGRTMIN && number <= SIGRTMAX) {
        return number == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
    }
    if (number == SIGIO) return "SIGIO";  // as the shell's kill -l names it; the C library says SIGPOLL
    const char* abbreviation = sigabbrev_np(number);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

int signalNumber(std::string_view name) {
    if (name == "RTMAX") return SIGRTMAX;
    // Handled before the loop, because sigabbrev_np gives this number as "POLL", which the loop
    // also accepts.
    if (name == "IO") return SIGIO;
    if (name.substr(0, 5) == "RTMIN") {
        std::string_view rest = name.substr(5);
        if (rest.empty()) return SIGRTMIN;
        // At most two digits may follow the plus, which keeps offset at 99 or less; a bare "+" is
        // refused.
        if (rest.size() > 3 || rest[0] != '+' || rest.size() < 2) return 0;
        int offset = 0;
        for (const char c : rest.substr(1)) {
            if (c < '0' || c > '9') return 0;
            offset = offset * 10 + (c - '0');
        }
        // With glibc's usual range of 34 to 64, "RTMIN+30" gives 64 and "RTMIN+31" gives 0.
        return SIGRTMIN + offset <= SIGRTMAX ? SIGRTMIN + offset : 0;
    }
    for (int number = 1; number < SIGRTMIN; ++number) {
        const char* abbreviation = sigabbrev_np(number);
        if (abbreviation != nullptr && name == abbreviation) return number;
    }
    return 0;
}

}  // namespace signals
