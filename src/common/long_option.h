// A long option with a value, as every program and runner here reads it.
#pragma once

#include <string>

namespace cli {

// Matches "--name VALUE" or "--name=VALUE" at argv[i] (advancing i past the
// value): 1 when matched, 0 for another argument, -1 when the value is
// missing or empty.
int matchValueOption(const char* name, int argc, char** argv, int& i, std::string& value);

}  // namespace cli
