// The backup folder: a copy of a card's EPROM is kept there before the first
// store into it, named for the card's slot, PCI IDs and the UTC time, and the
// newest sound copy of the same card gives back the board's identity after a
// write was cut short.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace hostopts {

constexpr const char* DEFAULT_BACKUP_FOLDER = "/var/lib/romsmith/backups";

// Which card a backup belongs to.
struct BackupCard {
    std::string slot;  // "BB:DD.F"
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
};

// "01-00.0_7a7a-0042_20261224T120000Z.rom"; `sequence` above 0 adds "-N"
// before ".rom", for a second backup of the card within the same second;
// `broken` adds "-broken" last, for the copy of an EPROM whose BIOS fails the
// checks for the card: kept as a record, never taken for one to write back.
std::string backupFileName(const BackupCard& card, std::time_t when, int sequence = 0, bool broken = false);

// True when the 64 KB `eprom` holds a BIOS that passes the program's checks
// and is made for the card's chip (its PCI IDs): a backup to write back.
bool soundEpromOf(const BackupCard& card, const std::uint8_t* eprom);

// Makes the folder (and its missing parents) with mode 0700, and refuses one
// that is not a directory or that another user may write (group or others
// writable, or owned by someone else): what is read back from it sets a
// board's identity. False with `error` set.
bool prepareBackupFolder(const std::string& folder, std::string& error);

// Writes `eprom` as a new backup of `card`; the path written, or nothing with
// `error` set. The folder must have been prepared.
// A backup whose EPROM is not sound (soundEpromOf) is named "-broken".
std::optional<std::string> writeBackup(const std::string& folder, const BackupCard& card,
                                       const std::vector<std::uint8_t>& eprom, std::time_t when,
                                       std::string& error);

// Why what the folder holds may not be trusted (it is not a directory,
// another user may write to it or to a folder above it), or "" when it may.
std::string folderTrustProblem(const std::string& folder);

// Why another user could put a folder of his own in place of `folder` (which
// is there): a folder above it (from `folder` itself with `fromItself`) up to
// / that users besides its owner may write to without the sticky bit. "" when
// none can.
std::string foldersAboveProblem(const std::string& folder, bool fromItself);

// Why the folder named with --backup-dir cannot keep the run's backup,
// found before anything reaches a card: it is not a directory that this user
// may write and that nobody else could change; or, when it is not there, the
// folder it would be made in is missing, cannot be written, or is not safe
// (DEFAULT_BACKUP_FOLDER is made with its parents: the nearest folder above
// it that is there must do). "" when it will do.
std::string backupFolderProblem(const std::string& folder);

struct FoundBackup {
    std::string path;
    std::vector<std::uint8_t> eprom;
};

// The newest backup of `card` in the folder (by the time in its name) that
// is a whole EPROM, passes the program's checks, holds a BIOS for the card's
// own chip (its PCI IDs) and whose time is not after `now`; nothing when
// none does. A folder or file that another user may write is not read: then
// `untrusted` (may be null) says why.
std::optional<FoundBackup> newestSoundBackup(const std::string& folder, const BackupCard& card, std::time_t now,
                                             std::string* untrusted = nullptr);

}  // namespace hostopts
