// The Linux host's part in the page walk: the hosts' lines around it, the
// real-time hold from the first store to the end of the walk, and a pause
// in each page's write cycle.
#pragma once

#include "app/run.h"
#include "eprom/page_programming.h"

namespace linuxhost {

// The sink over `run`, which must outlive the walk.
ProgrammingSink walkSink(Run& run);

}  // namespace linuxhost
