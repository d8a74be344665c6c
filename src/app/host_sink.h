// What a host adds to the page walk, and what the last walk did, for the
// hosts' own lines and reports.
#pragma once

#include "eprom/page_programming.h"

// The sink that follows every walk of the run besides the console (a host's
// lines before the first store and after the walk, and what it holds while
// pages are written). Null, the default, for none. The sink must outlive the
// run.
void useHostProgrammingSink(const ProgrammingSink* sink);
const ProgrammingSink* hostProgrammingSink();

// The walk of this run: all zero until a walk has ended.
const PageWalkResult& runPageWalk();
PageWalkResult& mutableRunPageWalk();
