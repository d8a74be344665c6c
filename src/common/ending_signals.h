// The signals that would end a process of ours unasked, and their names.
//
// Ending signals: every signal whose default action ends the process and
// that a process can catch: SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
// SIGPWR and the real-time signals (a wrapper's timer, a job manager, a
// profiler's tick, a UPS daemon all send one of these). Left out:
// - SIGKILL and SIGSTOP, which cannot be caught or blocked;
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGSYS, which the kernel
//   raises for the instruction that runs: a handler that returns meets the
//   fault again, and one blocked while it is raised kills the process all
//   the same;
// - SIGPIPE and SIGXFSZ, which the programs ignore so that the write fails
//   with its reason instead;
// - SIGCHLD, SIGCONT, SIGURG and SIGWINCH, which end nothing (a resized
//   terminal or a child that ends is no request to stop).
// SIGABRT is caught although abort() raises it: abort() unblocks it and
// takes the handler away itself, so a failing program still ends with it;
// only one sent from outside is held.
#pragma once

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace signals {

// The ending signals, in the order of their numbers.
std::vector<int> endingSignals();

// Those of `numbers` that are not ignored now.
std::vector<int> notIgnored(const std::vector<int>& numbers);

// For each of `numbers` that is not ignored now (a signal the parent left
// ignored, as nohup leaves SIGHUP, stays ignored): `handler`, with every
// signal blocked while it runs and no SA_RESTART (a wait returns at once).
// Returns the set of those it caught.
sigset_t catchSignals(const std::vector<int>& numbers, void (*handler)(int));

// "SIGHUP", "SIGUSR1", "SIGRTMIN+3"; "signal N" for a number with no name.
std::string signalName(int number);

// The number of a signal named without its "SIG" ("HUP", "USR1", "RTMIN",
// "RTMIN+3", "RTMAX"); 0 for a name that is none.
int signalNumber(std::string_view name);

}  // namespace signals
