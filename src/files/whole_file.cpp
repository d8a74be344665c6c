#include "files/whole_file.h"

#include "files/path_checks.h"
#include "files/temporary_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace files {

namespace {

struct PathParts {
    std::string folder;  // "." for a bare name
    std::string name;
};

PathParts split(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A new file beside the target, named after it and this process.
int createTemporary(const PathParts& parts, mode_t mode, std::string& tempPath) {
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = parts.folder + "/" + temporaryName(parts.name, ::getpid(), counter++);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Removes what a killed writer left in `folder`: temporary files of the
// writer's naming whose process is gone, that are this user's own regular
// files of one name and that nobody has touched for a while. A process that
// is alive (another user's too) keeps its file, and so does one that may be
// writing from another machine or PID namespace into a shared folder, which
// the age guards against.
void removeStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dirFd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = temporaryNameOwner(entry->d_name);
        if (owner <= 0 || owner == ::getpid()) continue;
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || info.st_nlink != 1 || now - info.st_mtime < STALE_TEMPORARY_SECONDS) {
            continue;
        }
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool syncFolder(const std::string& folder, int (*sync)(int fd)) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder (EINVAL); their names are as
    // durable as they get.
    const bool synced = sync(fd) == 0 || errno == EINVAL;
    const int syncError = errno;
    ::close(fd);
    errno = syncError;
    return synced;
}

// Puts the temporary file under the target's name without replacing a file
// there; EEXIST when one is there.
bool linkIntoPlace(const std::string& tempPath, const std::string& path) {
    if (::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link is refused just as well.
    if (::link(tempPath.c_str(), path.c_str()) != 0) return false;
    ::unlink(tempPath.c_str());
    return true;
}

}  // namespace

void ignoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

WholeFileResult writeWholeFile(const std::string& path, const void* data, std::size_t size, const WholeFileMode& how,
                               std::string& reason) {
    ignoreFileSizeSignal();
    const PathParts parts = split(path);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        reason = "it names a directory";
        return WholeFileResult::failed;
    }
    struct stat existing {};
    if (how.mustBeNew && ::lstat(path.c_str(), &existing) == 0) {
        reason = std::strerror(EEXIST);
        return WholeFileResult::exists;
    }
    // A rename would put a regular file in place of a device or a FIFO.
    const std::string problem = outputProblem(path);
    if (!problem.empty()) {
        reason = problem;
        return WholeFileResult::failed;
    }
    removeStaleTemporaries(parts.folder);
    std::string tempPath;
    const int fd = createTemporary(parts, how.mode, tempPath);
    if (fd < 0) {
        reason = std::strerror(errno);
        return WholeFileResult::failed;
    }
    bool ok = writeAll(fd, static_cast<const std::uint8_t*>(data), size) && how.sync(fd) == 0;
    int failure = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && !(how.mustBeNew ? linkIntoPlace(tempPath, path) : ::rename(tempPath.c_str(), path.c_str()) == 0)) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        reason = std::strerror(failure);
        return failure == EEXIST && how.mustBeNew ? WholeFileResult::exists : WholeFileResult::failed;
    }
    if (!syncFolder(parts.folder, how.sync)) {
        // The file is whole under its name, but the name may not last a power cut.
        reason = std::string("the folder could not be synced (") + std::strerror(errno) + ")";
        return WholeFileResult::failed;
    }
    return WholeFileResult::written;
}

}  // namespace files
