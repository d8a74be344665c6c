// The lines every host prints around a page walk, the same in romsmith and
// romsmith-sim so that a rehearsal shows what the real run will print:
// which card is about to be written, before the walk's row of marks begins
// (so that no line breaks the row), and how the walk ended, just after it.
// Both from verbosity 1; a failure always.
#pragma once

#include <cstdint>

#include "app/run.h"
#include "eprom/page_programming.h"

// Names the run's card and says not to switch off: before a walk that will
// store into the EPROM.
void announceWrite(const Run& run);

// Says what the walk did: pages written and retried, or which pages failed
// and what to do about it. Nothing after a walk that a sink stopped.
void announceWalkOutcome(const Run& run, const PageWalkResult& result);

// A sink of the two over `run`, for a host that adds nothing of its own.
ProgrammingSink walkNotices(Run& run);
