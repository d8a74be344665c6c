#include "common/long_option.h"

#include <cstring>

namespace cli {

int matchValueOption(const char* name, int argc, char** argv, int& i, std::string& value) {
    std::size_t length = std::strlen(name);
    const char* argument = argv[i];
    if (std::strncmp(argument, name, length) != 0) return 0;
    std::string given;
    if (argument[length] == '=') {
        given = argument + length + 1;
    } else if (argument[length] != '\0') {
        return 0;
    } else if (i + 1 < argc) {
        given = argv[i + 1];
    } else {
        return -1;
    }
    // A refused value is never kept: the report of the refusal must not go
    // into a file named "--list".
    if (given.empty() || given.rfind("--", 0) == 0) return -1;
    if (argument[length] == '\0') ++i;
    value = given;
    return 1;
}

int matchSingleValueOption(const char* name, int argc, char** argv, int& i, std::string& value) {
    const std::string before = value;
    const int matched = matchValueOption(name, argc, argv, i, value);
    if (matched <= 0 || before.empty()) return matched;
    value = before;  // the second value is refused, and so never used
    return REPEATED_OPTION;
}

std::string repeatedOptionProblem(const char* name) {
    return std::string("option ") + name + " is given twice; give it once";
}

}  // namespace cli
