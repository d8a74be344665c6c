#include "hostopts/backup_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/whole_file.h"
#include "hostopts/bios_summary.h"
#include "image/personalise.h"

namespace hostopts {

namespace fs = std::filesystem;

namespace {

// Sequences 0 to 99 allow 100 names per card and second. backupOrder accepts at most two digits,
// so a higher limit needs a change there too.
constexpr int MAX_SEQUENCE = 99;
constexpr std::size_t STAMP_LENGTH = 16;  // yyyymmddThhmmssZ

// "01-00.0_7a7a-0042_": the part of a backup's name that names the card.
std::string cardPrefix(const BackupCard& card) {
    std::string slot = card.slot;
    std::replace(slot.begin(), slot.end(), ':', '-');
    // Each ID fills at most four hex digits, so the text takes 11 characters and the terminator.
    char ids[16];
    std::snprintf(ids, sizeof ids, "_%04x-%04x_", card.vendorId, card.deviceId);
    return slot + ids;
}

bool makeFolders(const std::string& folder, std::string& error) {
    fs::path path(folder);
    fs::path partial;
    // "/a/b" is walked as "/", "/a", "/a/b". EEXIST is no error here, even if the name belongs to
    // a file; for the last part, folderTrustProblem finds that out afterwards.
    for (const fs::path& part : path) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + partial.string() + " (" + std::strerror(errno) + ")";
            return false;
        }
    }
    return true;
}

// True for "yyyymmddThhmmssZ" naming a moment that exists: a name such as
// "20261399T999999Z" would sort after every true one and pass for the newest.
bool isTimeStamp(const std::string& stamp) {
    for (std::size_t i = 0; i < STAMP_LENGTH; ++i) {
        const bool wanted = i == 8    ? stamp[i] == 'T'
                            : i == 15 ? stamp[i] == 'Z'
                                      : std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
        if (!wanted) return false;
    }
    const auto field = [&stamp](std::size_t at, std::size_t length) { return std::stoi(stamp.substr(at, length)); };
    std::tm parts{};
    parts.tm_year = field(0, 4) - 1900;
    parts.tm_mon = field(4, 2) - 1;
    parts.tm_mday = field(6, 2);
    parts.tm_hour = field(9, 2);
    parts.tm_min = field(11, 2);
    parts.tm_sec = field(13, 2);
    // timegm carries a field out of its range into the next (month 13 is
    // January of the next year): the stamp is a true moment when the moment
    // is named back in the same words.
    std::tm named = parts;
    const std::time_t when = timegm(&named);
    std::tm back{};
    if (when == static_cast<std::time_t>(-1) || gmtime_r(&when, &back) == nullptr) return false;
    return back.tm_year == parts.tm_year && back.tm_mon == parts.tm_mon && back.tm_mday == parts.tm_mday &&
           back.tm_hour == parts.tm_hour && back.tm_min == parts.tm_min && back.tm_sec == parts.tm_sec;
}

// The order of a backup's name among the card's backups: its time, then its
// sequence number; nothing for a name that is no backup of the card.
std::optional<std::pair<std::string, int>> backupOrder(const std::string& name, const std::string& prefix) {
    if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + STAMP_LENGTH + 4 ||
        name.compare(name.size() - 4, 4, ".rom") != 0) {
        return std::nullopt;
    }
    std::string stamp = name.substr(prefix.size(), STAMP_LENGTH);
    std::string rest = name.substr(prefix.size() + STAMP_LENGTH, name.size() - prefix.size() - STAMP_LENGTH - 4);
    if (!isTimeStamp(stamp)) return std::nullopt;
    if (rest.empty()) return std::make_pair(stamp, 0);
    if (rest.size() < 2 || rest.size() > 3 || rest[0] != '-' ||
        !std::all_of(rest.begin() + 1, rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    return std::make_pair(stamp, std::stoi(rest.substr(1)));
}

// Another user who may write the file or the folder could set the board's identity.
bool writableByOthers(const struct stat& info) {
    // Mode 0775 is refused for its group bit, while a root-owned folder with mode 0755 passes for
    // any user.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (info.st_uid != ::geteuid() && info.st_uid != 0);
}

std::optional<std::vector<std::uint8_t>> readWholeEprom(const fs::path& path) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused even when it leads to a regular
    // file.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || writableByOthers(info) ||
        static_cast<std::size_t>(info.st_size) != EPROM_BYTES) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is checked again on the bytes read, as the file may have changed since lstat.
    if (bytes.size() != EPROM_BYTES) return std::nullopt;
    return bytes;
}

}  // namespace

bool soundEpromOf(const BackupCard& card, const std::uint8_t* eprom) {
    return romPassesChecks(eprom) && imageMatchesCard(eprom, card.vendorId, card.deviceId);
}

std::string backupFileName(const BackupCard& card, std::time_t when, int sequence, bool broken) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string name = cardPrefix(card) + stamp;
    if (sequence > 0) {
        name += '-';
        name += std::to_string(sequence);
    }
    return name + (broken ? "-broken.rom" : ".rom");
}

bool prepareBackupFolder(const std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = "no folder named";
        return false;
    }
    if (!makeFolders(folder, error)) return false;
    error = folderTrustProblem(folder);
    if (!error.empty()) return false;
    // A root-owned folder can pass the check above and still be closed to this user.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = std::string("it cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

std::string folderTrustProblem(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return std::string("cannot examine it (") + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "it is not a directory";
    }
    if (writableByOthers(info)) {
        return "other users may write to it; give it to the user running romsmith with mode 0700";
    }
    return foldersAboveProblem(folder, false);
}

std::string foldersAboveProblem(const std::string& folder, bool fromItself) {
    std::error_code error;
    fs::path path = fs::canonical(folder, error);
    if (error) return "cannot examine it (" + error.message() + ")";
    if (!fromItself) path = path.parent_path();
    for (;; path = path.parent_path()) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return "cannot examine " + path.string() + " (" + std::strerror(errno) + ")";
        // The sticky bit keeps each user to his own names, as in /tmp. Who
        // owns a folder above is not asked: a guest's or a container's / is
        // often owned by a user this system does not know.
        const bool othersMayRename = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
        if (othersMayRename) {
            return "other users may write to " + path.string() +
                   ", which holds it, and could put another folder in its place; let only its owner write "
                   "there (or set its sticky bit)";
        }
        if (path == path.root_path()) return "";
    }
}

std::string backupFolderProblem(const std::string& folder) {
    if (folder.empty()) return "no folder named";
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        const std::string trust = folderTrustProblem(folder);
        if (!trust.empty()) return trust;
        return ::access(folder.c_str(), W_OK | X_OK) == 0 ? "" : std::string("it cannot be written (") + std::strerror(errno) + ")";
    }
    if (errno != ENOENT && errno != ENOTDIR) return std::string("cannot examine it (") + std::strerror(errno) + ")";
    // A missing folder is made at the first backup, but only in a folder
    // that is there: a mistyped parent would otherwise make a tree of its
    // own. The program's own folder is made with its parents, named or not
    // (a fresh system has no /var/lib/romsmith).
    const fs::path normal = fs::path(folder).lexically_normal();
    const bool ownFolder = normal == fs::path(DEFAULT_BACKUP_FOLDER);
    std::string parent = normal.parent_path().string();
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (parent.empty()) parent = ".";
    while (ownFolder && parent != "/" && ::stat(parent.c_str(), &info) != 0 && errno == ENOENT) {
        parent = fs::path(parent).parent_path().string();
    }
    if (::stat(parent.c_str(), &info) != 0) return parent + " is not there (make it first, or name a folder that is)";
    if (!S_ISDIR(info.st_mode)) return parent + " is not a directory";
    if (::access(parent.c_str(), W_OK | X_OK) != 0) {
        return "it cannot be made in " + parent + " (" + std::strerror(errno) + ")";
    }
    return foldersAboveProblem(parent, true);
}

std::optional<std::string> writeBackup(const std::string& folder, const BackupCard& card,
                                       const std::vector<std::uint8_t>& eprom, std::time_t when,
                                       std::string& error) {
    const bool broken = eprom.size() != EPROM_BYTES || !soundEpromOf(card, eprom.data());
    for (int sequence = 0; sequence <= MAX_SEQUENCE; ++sequence) {
        std::string path = (fs::path(folder) / backupFileName(card, when, sequence, broken)).string();
        switch (files::writeWholeFile(path, eprom, {0600, true}, error)) {
            case files::WholeFileResult::written:
                return path;
            case files::WholeFileResult::failed:
                error = "cannot write " + path + " (" + error + ")";
                return std::nullopt;
            case files::WholeFileResult::exists:
                break;
        }
    }
    error = "too many backups of this card within one second";
    return std::nullopt;
}

std::optional<FoundBackup> newestSoundBackup(const std::string& folder, const BackupCard& card, std::time_t now,
                                             std::string* untrusted) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;  // no folder: no backup
    const std::string problem = folderTrustProblem(folder);
    if (!problem.empty()) {
        if (untrusted != nullptr) *untrusted = problem;
        return std::nullopt;
    }
    const std::string prefix = cardPrefix(card);
    // A name stamped after this moment was made by no run of this machine's clock.
    const std::string nowStamp = backupFileName(card, now).substr(prefix.size(), STAMP_LENGTH);
    std::vector<std::pair<std::pair<std::string, int>, fs::path>> backups;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (auto order = backupOrder(it->path().filename().string(), prefix); order && order->first <= nowStamp) {
            backups.emplace_back(*order, it->path());
        }
    }
    std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& backup : backups) {
        auto bytes = readWholeEprom(backup.second);
        if (bytes && soundEpromOf(card, bytes->data())) {
            return FoundBackup{backup.second.string(), *bytes};
        }
    }
    return std::nullopt;
}

}  // namespace hostopts
