// Writing a file that is either whole or absent: the bytes go to a new
// temporary file in the same folder, which is synced to the disk and then
// renamed into place, and the folder is synced so that the new name lasts a
// power cut. A failure at any step removes the temporary file, so neither a
// full disk, a size limit (ulimit -f) nor a dying process leaves a part of
// the file under its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace files {

enum class WholeFileResult {
    written,
    exists,  // the file must be new and a file of that name is there already
    failed,  // `reason` says why; nothing new is left under the name
};

struct WholeFileMode {
    mode_t mode = 0644;     // before the umask
    bool mustBeNew = false; // never replace a file of that name
    // Syncs a descriptor to the disk, as fsync(2): the file's before it is
    // renamed into place, then its folder's. A test hands one that records.
    int (*sync)(int fd) = ::fsync;
};

// A temporary file of the writer's that a run killed before it could remove
// it leaves behind: ".NAME.romsmith-PID-N.tmp", beside the file it was for.
// The writer removes such files in the folder it writes to when they are the
// user's own regular files, older than STALE_TEMPORARY_SECONDS, and their
// process is gone.
constexpr long STALE_TEMPORARY_SECONDS = 3600;

// Writes `size` bytes at `data` as the file `path`. `reason` is the system's
// reason for a failure ("File too large", "No space left on device").
WholeFileResult writeWholeFile(const std::string& path, const void* data, std::size_t size, const WholeFileMode& how,
                               std::string& reason);

inline WholeFileResult writeWholeFile(const std::string& path, std::string_view text, const WholeFileMode& how,
                                      std::string& reason) {
    return writeWholeFile(path, text.data(), text.size(), how, reason);
}

inline WholeFileResult writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                      const WholeFileMode& how, std::string& reason) {
    return writeWholeFile(path, bytes.data(), bytes.size(), how, reason);
}

// A write beyond the file size limit raises SIGXFSZ, which ends the process
// before it could remove its temporary file; ignored, the write fails with
// EFBIG instead. Called by writeWholeFile; a program calls it at its start.
void ignoreFileSizeSignal();

}  // namespace files
