/*
 * Reads a file in chunks into a string under a size limit, and words the reason when that fails.
 */
#include "sim/input_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "files/path_checks.h"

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

}  // namespace

InputStatus readInputFile(const std::string& path, std::size_t limit, std::string& contents, std::string& reason) {
    contents.clear();
    const Descriptor file{files::openRegularFile(path, reason)};
    if (file.fd < 0) {
        return InputStatus::Unreadable;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(file.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Taken while errno still holds the error of read, before the destructor's close can
            // change it.
            reason = std::strerror(errno);
            return InputStatus::Unreadable;
        }
        if (got == 0) {
            return InputStatus::Read;
        }
        // Checked before appending, so `contents` never outgrows the limit. With a limit of 65536,
        // a file of exactly 65536 bytes is read and one more byte makes it TooLong.
        if (contents.size() + static_cast<std::size_t>(got) > limit) {
            contents.clear();
            return InputStatus::TooLong;
        }
        contents.append(chunk, static_cast<std::size_t>(got));
    }
}

// readInputFile writes no reason for TooLong, so that text is made here from the limit.
std::string inputProblem(InputStatus status, std::size_t limit, const std::string& reason) {
    return status == InputStatus::TooLong ? "it holds more than " + std::to_string(limit) + " bytes" : reason;
}

}  // namespace sim
