#include "files/path_checks.h"

#include "files/temporary_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace files {

namespace {

// Why a file of this kind is not a regular file, or "".
std::string kindProblem(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// "x.rom" gives ".", "/x.rom" gives "/" and "a/x.rom" gives "a".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when `path` is `folder` or lies below it.
bool within(const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// "" when `folder` is a directory that the process may create files in.
std::string writableFolderProblem(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
    // Adding a name to a folder takes search permission as well as write permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return "";
}

}  // namespace

int openRegularFile(const std::string& path, std::string& problem) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        problem = std::strerror(errno);
        return -1;
    }
    // Opening some devices does something by itself: they are not opened at all.
    problem = kindProblem(before.st_mode);
    if (!problem.empty()) return -1;
    // O_NONBLOCK keeps the open from waiting for a writer if the name has become a FIFO since the
    // stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return -1;
    }
    // The name may have been given to another file in between.
    struct stat opened {};
    // fstat looks at the descriptor, not the name, so its answer is about the very file that was
    // opened. Clearing O_NONBLOCK then gives the caller ordinary blocking reads.
    if (::fstat(fd, &opened) != 0 || !(problem = kindProblem(opened.st_mode)).empty() ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        // An empty problem here means that fstat or fcntl failed; errno is read before close can
        // change it.
        if (problem.empty()) problem = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

std::string waitingInputProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) return "";
    return kindProblem(info.st_mode);
}

std::string systemFolderProblem(const std::string& folder) {
    char resolved[PATH_MAX];
    const std::string real = ::realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
    for (const char* system : {"/dev", "/proc"}) {
        if (within(real, system)) {
            return std::string("it is in ") + system + ", where the system keeps its own files; name a file elsewhere";
        }
    }
    return "";
}

std::string outputProblem(const std::string& path, bool mustBeNew) {
    if (path.empty()) return "no file named";
    if (path.back() == '/') return "it names a directory";
    const std::string folder = folderOf(path);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (mustBeNew) return "it exists already";
        // The new file would be renamed over the link itself, never written
        // through it: --report /dev/stdout would take /dev/stdout away.
        if (S_ISLNK(info.st_mode)) return "it is a symbolic link; name the file it leads to";
        const std::string problem = kindProblem(info.st_mode);
        if (!problem.empty()) return problem;
    } else if (errno != ENOENT) {
        return std::strerror(errno);  // a name too long for the system, a folder that is a file
    }
    // The temporary file beside it must fit the system's limits as well.
    if (folder.size() + 1 + longestTemporaryName(path.substr(path.find_last_of('/') + 1)).size() >= PATH_MAX) {
        return std::strerror(ENAMETOOLONG);
    }
    const std::string system = systemFolderProblem(folder);
    if (!system.empty()) return system;
    return writableFolderProblem(folder);
}

std::string outputFolderProblem(const std::string& path) {
    const std::string system = systemFolderProblem(path);
    if (!system.empty()) return system;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
        return ::access(path.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
    }
    if (errno != ENOENT) return std::strerror(errno);
    // The missing folders are made from the nearest one that is there.
    std::string ancestor = path;
    do {
        while (ancestor.size() > 1 && ancestor.back() == '/') ancestor.pop_back();
        ancestor = folderOf(ancestor);
    } while (ancestor != "." && ancestor != "/" && ::stat(ancestor.c_str(), &info) != 0 && errno == ENOENT);
    return writableFolderProblem(ancestor);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) {
        // Inode numbers are unique only within one device, so both are compared; hard links count
        // as the same file.
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    std::error_code error;
    // Works for names not there yet: if /tmp/none is missing, "/tmp/none/../new.rom" equals
    // "/tmp/new.rom".
    const auto normal = [&](const std::string& p) { return std::filesystem::weakly_canonical(p, error); };
    return normal(a) == normal(b);
}

std::string sharedPathProblem(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].path.empty()) continue;
        const auto clash = [&](const NamedPath& other) {
            return !other.path.empty() && sameFile(outputs[i].path, other.path);
        };
        for (const NamedPath& input : inputs) {
            // mayReplace is matched against the input's option, not its path, and lifts the
            // refusal for that input alone.
            if (input.option != outputs[i].mayReplace && clash(input)) {
                return outputs[i].option + " names the same file as " + input.option + " (" + outputs[i].path +
                       "); name another file";
            }
        }
        // Looking only at earlier outputs compares each pair once; mayReplace has no effect
        // between outputs.
        for (std::size_t j = 0; j < i; ++j) {
            if (clash(outputs[j])) {
                return outputs[i].option + " names the same file as " + outputs[j].option + " (" + outputs[i].path +
                       "); name another file";
            }
        }
    }
    return "";
}

}  // namespace files
