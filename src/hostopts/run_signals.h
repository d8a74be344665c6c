// The signals that would end or stop a run (Ctrl-C, kill, a dropped ssh
// session, Ctrl-Z, a background job's terminal access, a wrapper's timer,
// SIGUSR1 and the others of common/ending_signals.h) never cut the page walk
// in two. From the hook before the first store until the card's EPROM window
// is put back they are blocked; one that came then is taken afterwards and
// named, and the run ends with its own outcome. One that comes before the
// first store ends the run there: nothing is stored and the card is closed
// as on any refusal. A closed pipe and the file size limit never end the
// process: SIGPIPE and SIGXFSZ are ignored, so a write fails instead.
//
// What cannot be blocked: SIGKILL, the kernel's OOM killer (which sends
// SIGKILL) and a power cut. The backup kept before the first store is then
// what gives the next run the board's values.
#pragma once

namespace hostopts {

// At the start of a run: SIGPIPE and SIGXFSZ ignored; the run's signals
// caught by a handler that records the first one (a signal ignored when the
// process started, as nohup leaves SIGHUP, stays ignored), and unblocked, so
// that one already pending is recorded at once.
void catchRunSignals();

// The first of the run's signals that came, 0 for none yet.
int arrivedRunSignal();

// Blocks the run's signals (the walk is about to store). Idempotent.
void holdRunSignals();

// While they are held: takes those that came since the last look, so that
// the first of them is the one named. Blocked signals wait unordered (the
// kernel hands them over by number), so the walk looks once a page: of two
// that came within one page, the lower number counts as the first.
void noteHeldRunSignals();

// Takes any of them that came while they were held, then unblocks them.
// Returns the first signal that came in the whole run (0 for none).
int releaseRunSignals();

}  // namespace hostopts
