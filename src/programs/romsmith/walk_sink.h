// The Linux host's part in the page walk: the hosts' lines around it, and
// the real-time hold from the first store to the end of the walk.
#pragma once

#include "eprom/page_programming.h"

namespace linuxhost {

extern const ProgrammingSink WALK_SINK;

}  // namespace linuxhost
