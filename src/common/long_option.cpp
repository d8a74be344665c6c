/*
 * Compares argv[i] with the option's name as a prefix, then lets the character after it choose
 * between "=", a separate value and no match.
 */
#include "common/long_option.h"

#include <cstring>

namespace cli {

int matchValueOption(const char* name, int argc, char** argv, int& i, std::string& value) {
    std::size_t length = std::strlen(name);
    const char* argument = argv[i];
    if (std::strncmp(argument, name, length) != 0) return 0;
    if (argument[length] == '=') {
        value = argument + length + 1;
    } else if (argument[length] != '\0') {
        // "--output" is no match for "--out".
        return 0;
    } else if (i + 1 < argc) {
        value = argv[++i];
    } else {
        return -1;
    }
    return value.empty() ? -1 : 1;
}

}  // namespace cli
