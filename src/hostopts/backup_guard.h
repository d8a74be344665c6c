// The run's backup: before the first store into the EPROM, the 64 KB the run
// read from it go to a new file in the backup folder. A backup that cannot
// be written stops the walk before that store.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "common/message_sink.h"
#include "hostopts/backup_folder.h"
#include "hostopts/run_record.h"

namespace hostopts {

struct BackupSettings {
    std::string folder;   // where backups are kept and looked for; "" for none
    bool write = false;   // keep a backup before the first store
};

// Writes the backup of `rom` (a whole EPROM as the run read it) as
// `settings` say, records its path in `record` and names it in a
// "romsmith: " line. True when the walk may go on: the backup is written, or
// none is wanted. False after a line that says why.
bool keepBackupBeforeFirstStore(MessageSink& messages, const BackupSettings& settings, const BackupCard& card, const std::uint8_t* rom,
                                std::time_t now, RunRecord& record);

}  // namespace hostopts
