// What the boot disk keeps of a run on the disk itself: the ROM as the run
// read it, written to the backup sectors before the first store into the
// EPROM (a backup that cannot be written stops the walk before that
// store), and at the end the run's record and the console log, which
// romsmith-bootdisk --extract turns into the backup file, the report and
// the log.
#pragma once

#include "app/run.h"
#include "bootdisk/disk_layout.h"

namespace bootdisk {

// Installs the hooks and the page walk sink into `run` (for its
// runProgram), and the keeper of the record at the run's end. `run` must
// live to the end.
void keepRun(Run& run, const DiskSettings& settings);

}  // namespace bootdisk
