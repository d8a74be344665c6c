// The name of the temporary file the writer makes beside a file it writes:
// ".NAME.romsmith-PID-N.tmp", with at most TEMP_NAME_KEPT bytes of the file's
// own name, the writing process's id and a counter of the process's writes.
#pragma once

#include <string>
#include <sys/types.h>

namespace files {

constexpr std::size_t TEMP_NAME_KEPT = 96;  // of the file's own name

// The temporary name for a file named `name` (no folder).
std::string temporaryName(const std::string& name, long pid, unsigned long counter);

// The longest temporary name for `name` any process may give it: what must
// still fit the system's limits beside the file.
std::string longestTemporaryName(const std::string& name);

// The process id in a temporary name of the writer's; 0 for any other name.
pid_t temporaryNameOwner(const std::string& name);

}  // namespace files
