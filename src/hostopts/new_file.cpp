/*
 * Creates a file and reports success only when its bytes were written, synced and closed without
 * an error; a failure after the creation removes the file again.
 */
#include "hostopts/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hostopts {

namespace {

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write that a signal interrupted is tried again; a short one goes on from `done`.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

NewFileResult writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode,
                           std::string& error) {
    // O_EXCL makes the existence check and the creation one step.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        error = std::strerror(errno);
        return errno == EEXIST ? NewFileResult::exists : NewFileResult::failed;
    }
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Kept now, because close and unlink may change errno.
    int writeError = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        writeError = errno;
    }
    if (!ok) {
        error = std::strerror(writeError);
        ::unlink(path.c_str());
        return NewFileResult::failed;
    }
    return NewFileResult::written;
}

}  // namespace hostopts
