// Which flash part a run writes with: the one the part's product ID names in
// the table, or the one the user named with --flash-part. A part the table
// does not know, or one that gives no product ID, is never written on a guess.
#pragma once

#include <cstddef>

#include "app/run.h"
#include "eprom/eprom_bus.h"

// Probes the part on `bus` (the run's ROM buffer holds the EPROM as read
// before) and chooses the part to write with into run.flashPart. 1 to go on;
// 0 when the run must stop before any store, after a line that says why and
// how to go on.
int chooseFlashPart(Run& run, const EpromBus& bus);
