// The run's record as a boot disk keeps it in its RUN_RECORD_SECTORS: what
// the disk itself tells (how far the run got, its exit status, whether the
// backup sectors hold the ROM, the console log's length), then the program's
// hostopts::RunRecord, member by member through runRecordFields. The
// program on the disk writes it and romsmith-bootdisk --extract reads it
// back through this one code.
#pragma once

#include <cstdint>

#include "bootdisk/disk_layout.h"
#include "hostopts/run_record.h"

namespace bootdisk {

constexpr std::uint32_t RUN_RECORD_BYTES = RUN_RECORD_SECTORS * SECTOR_SIZE;

struct KeptRun {
    RunState state = RUN_NOT_STARTED;
    std::int32_t exitStatus = 0;
    bool romRead = false;       // the backup sectors hold the ROM as the run read it
    bool backupKept = false;    // ... written there before the first store
    std::uint32_t logSize = 0;  // bytes of the console log
    hostopts::RunRecord record;
};

// Writes `run` into `sectors` (RUN_RECORD_BYTES); false when it does not fit.
bool writeKeptRun(const KeptRun& run, std::uint8_t* sectors);

// Reads a record from `sectors` (RUN_RECORD_BYTES); false when they hold
// none (another magic) or one cut short.
bool readKeptRun(const std::uint8_t* sectors, KeptRun& run);

}  // namespace bootdisk
