// Writing a file that must not exist yet: never overwrites, never follows a
// link, and leaves nothing behind when the write fails.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hostopts {

enum class NewFileResult { written, exists, failed };

// Creates `path` with `mode`, writes the bytes and syncs them to the disk.
// `error` says why when it is not written.
NewFileResult writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode,
                           std::string& error);

}  // namespace hostopts
