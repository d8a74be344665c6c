#include "hostopts/board_identity.h"

#include "app/stand_in_notice.h"
#include "common/message_sink.h"

namespace hostopts {

std::optional<FoundBackup> identityForInvalidRom(MessageSink& messages, const std::string& folder, const BackupCard& card,
                                                 const GivenFields& given, std::time_t now) {
    if (given.all()) {
        return std::nullopt;
    }
    std::optional<FoundBackup> backup;
    std::string untrusted;
    if (!folder.empty()) {
        backup = newestSoundBackup(folder, card, now, &untrusted);
    }
    if (!untrusted.empty()) {
        messages.err("romsmith: warning: the backups in %s are not read for the board's identity: %s\n",
                     folder.c_str(), untrusted.c_str());
    }
    if (!backup) {
        announceNoStandIn(messages);
        return std::nullopt;
    }
    announceStandIn(messages, backup->eprom.data(), backup->path.c_str(),
                    given.subsystemVendor || given.subsystemBoard || given.memoryClock);
    return backup;
}

}  // namespace hostopts
