#include "sim/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

bool isDirectory(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

InputStatus readInputFile(const std::string& path, std::size_t limit, std::string& contents, std::string& reason) {
    contents.clear();
    const Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        reason = std::strerror(errno);
        return errno == EISDIR ? InputStatus::Directory : InputStatus::Unreadable;
    }
    if (isDirectory(file.fd)) {
        return InputStatus::Directory;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(file.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            reason = std::strerror(errno);
            return errno == EISDIR ? InputStatus::Directory : InputStatus::Unreadable;
        }
        if (got == 0) {
            return InputStatus::Read;
        }
        if (contents.size() + static_cast<std::size_t>(got) > limit) {
            contents.clear();
            return InputStatus::TooLong;
        }
        contents.append(chunk, static_cast<std::size_t>(got));
    }
}

std::string inputProblem(InputStatus status, std::size_t limit, const std::string& reason) {
    switch (status) {
        case InputStatus::Directory: return "it is a directory";
        case InputStatus::TooLong: return "it holds more than " + std::to_string(limit) + " bytes";
        default: return reason;
    }
}

std::string outputProblem(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return "it is a directory";
    }
    const Descriptor file{open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)};
    return file.fd < 0 ? std::strerror(errno) : "";
}

}  // namespace sim
