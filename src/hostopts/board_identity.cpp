#include "hostopts/board_identity.h"

#include <cstdio>

#include "hostopts/bios_summary.h"

namespace hostopts {

std::optional<FoundBackup> identityForInvalidRom(const std::string& folder, const BackupCard& card,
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
        std::fprintf(stderr, "romsmith: warning: the backups in %s are not read for the board's identity: %s\n",
                     folder.c_str(), untrusted.c_str());
    }
    if (!backup) {
        std::fprintf(stderr, "romsmith: warning: the card's EPROM holds no valid BIOS and no sound backup of "
                     "this card was found, so the image's own subsystem IDs and memory clock are used; give "
                     "the board's own with -s, -b and -m\n");
        return std::nullopt;
    }
    const BiosSummary bios = summariseBios(backup->eprom);
    const bool someGiven = given.subsystemVendor || given.subsystemBoard || given.memoryClock;
    std::fprintf(stderr, "romsmith: the card's EPROM holds no valid BIOS; the board's subsystem IDs "
                 "0x%04x:0x%04x and memory clock %u MHz are taken from its backup %s%s\n",
                 bios.subsystemVendor, bios.subsystemBoard, bios.memoryClockMhz, backup->path.c_str(),
                 someGiven ? " where -s, -b and -m give no value" : "");
    return backup;
}

}  // namespace hostopts
