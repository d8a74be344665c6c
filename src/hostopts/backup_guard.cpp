/*
 * Decides whether a run may go on to its first store: the folder is prepared, then the backup
 * written, and a failure of either ends in one message and false. With backups turned off it
 * returns true and leaves the record untouched.
 */
#include "hostopts/backup_guard.h"

#include <cstdio>
#include <vector>

#include "common/message_sink.h"
#include "common/fact_text.h"
#include "hostopts/bios_summary.h"
#include "hostopts/run_record.h"

namespace hostopts {

bool keepBackupBeforeFirstStore(MessageSink& messages, const BackupSettings& settings, const BackupCard& card, const std::uint8_t* rom,
                                std::time_t now, RunRecord& record) {
    if (!settings.write) {
        return true;
    }
    std::string error;
    std::optional<std::string> path;
    if (prepareBackupFolder(settings.folder, error)) {
        // Copies EPROM_BYTES from `rom`, so the caller must pass a buffer at least that long.
        path = writeBackup(settings.folder, card, std::vector<std::uint8_t>(rom, rom + EPROM_BYTES), now, error);
    }
    if (!path) {
        messages.err("romsmith: no backup of the card's EPROM could be kept in %s: %s; nothing was "
                     "written to the card (give another folder with --backup-dir)\n",
                     settings.folder.c_str(), error.c_str());
        return false;
    }
    record.backupPath = *path;
    // An unsound EPROM changes only the message: its backup is already written and recorded, and
    // the run goes on.
    if (soundEpromOf(card, rom)) {
        messages.err("romsmith: backup of the card's EPROM written to %s\n", path->c_str());
    } else {
        messages.err("romsmith: backup of the card's EPROM written to %s; its BIOS %s for this card, so it "
                     "is kept as a record of the EPROM and is never one to write back\n",
                     path->c_str(), BIOS_FAILS_CHECKS);
    }
    return true;
}

}  // namespace hostopts
