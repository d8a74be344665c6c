// The Linux host's part in the page walk: the hosts' lines around it, and
// the real-time hold from the first store to the end of the walk.
#pragma once

#include "app/run.h"
#include "eprom/page_programming.h"

namespace linuxhost {

// The sink over `run`, which must outlive the walk.
ProgrammingSink walkSink(Run& run);

}  // namespace linuxhost
