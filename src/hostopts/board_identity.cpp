/*
 * Looks for a backup that can supply the identity fields the command line left out, and announces
 * whether one was found.
 */
#include "hostopts/board_identity.h"

#include "app/stand_in_notice.h"

namespace hostopts {

std::optional<FoundBackup> identityForInvalidRom(const std::string& folder, const BackupCard& card,
                                                 const GivenFields& given) {
    if (given.all()) {
        return std::nullopt;
    }
    std::optional<FoundBackup> backup;
    // An empty folder name leaves no place to look, which ends the same way as a search that finds
    // nothing.
    if (!folder.empty()) {
        backup = newestSoundBackup(folder, card);
    }
    if (!backup) {
        announceNoStandIn();
        return std::nullopt;
    }
    // All three fields given has returned above, so true in the last argument means a mix of given
    // and backed-up fields.
    announceStandIn(backup->eprom.data(), backup->path.c_str(),
                    given.subsystemVendor || given.subsystemBoard || given.memoryClock);
    return backup;
}

}  // namespace hostopts
