// The board's identity (subsystem IDs and memory clock) when the ROM in place
// fails the checks: the newest sound backup of the same card supplies what
// the options do not give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/message_sink.h"
#include "hostopts/backup_folder.h"

namespace hostopts {

// Which fields the command line gives (they never come from a backup).
struct GivenFields {
    bool subsystemVendor = false;
    bool subsystemBoard = false;
    bool memoryClock = false;
    bool all() const { return subsystemVendor && subsystemBoard && memoryClock; }
};

// For a ROM in place that failed the checks: the newest sound backup of
// `card` in `folder`, whose subsystem IDs and memory clock stand in for the
// ROM's, with a "romsmith: " line that says so; with none, a warning that the
// image's values are used and how to give the board's own. Nothing and no
// line when every field is given.
// Backups stamped after `now` are not taken.
std::optional<FoundBackup> identityForInvalidRom(MessageSink& messages, const std::string& folder, const BackupCard& card,
                                                 const GivenFields& given, std::time_t now);

}  // namespace hostopts
