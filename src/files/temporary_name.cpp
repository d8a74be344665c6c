/*
 * Builds the temporary file names and reads the process id back out of them. The parser works from
 * the right end, because the kept part of the file's own name may itself hold dashes or the tag.
 * Builder and parser must change together.
 */
#include "files/temporary_name.h"

#include <climits>
#include <cstdlib>

namespace files {

namespace {

constexpr const char* TAG = ".romsmith-";
constexpr const char* SUFFIX = ".tmp";
constexpr std::size_t MAX_DIGITS = 10;

bool allDigits(const std::string& text) {
    if (text.empty() || text.size() > MAX_DIGITS) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string temporaryName(const std::string& name, long pid, unsigned long counter) {
    return "." + name.substr(0, TEMP_NAME_KEPT) + TAG + std::to_string(pid) + "-" + std::to_string(counter) + SUFFIX;
}

std::string longestTemporaryName(const std::string& name) {
    return temporaryName(name, INT_MAX, ULONG_MAX);
}

pid_t temporaryNameOwner(const std::string& name) {
    const std::string suffix = SUFFIX;
    if (name.size() < 2 + suffix.size() || name[0] != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    const std::string stem = name.substr(0, name.size() - suffix.size());  // ".NAME.romsmith-PID-N"
    const std::size_t dash = stem.find_last_of('-');
    const std::size_t tag = stem.rfind(TAG, dash);
    // A tag at 0 would share the name's leading dot; even an empty file name puts it at 1, as in
    // "..romsmith-5-1.tmp".
    if (dash == std::string::npos || tag == std::string::npos || tag == 0) return 0;
    const std::size_t pidStart = tag + std::string(TAG).size();
    // The tag ends in a dash itself: in ".a.romsmith-5" the last dash is at 11 but the id would
    // start at 12.
    if (pidStart > dash) return 0;
    const std::string pid = stem.substr(pidStart, dash - pidStart);
    if (!allDigits(pid) || !allDigits(stem.substr(dash + 1))) return 0;
    const long number = std::strtol(pid.c_str(), nullptr, 10);
    return number > 0 && number <= INT_MAX ? static_cast<pid_t>(number) : 0;
}

}  // namespace files
