// A long option with a value, as every program and runner here reads it.
#pragma once

#include <string>

namespace cli {

// Matches "--name VALUE" or "--name=VALUE" at argv[i] (advancing i past the
// value): 1 when matched, 0 for another argument, -1 when the value is
// missing, empty or begins with "--": `--trace --report r.json` forgot the
// trace's file name, and must not write a file named "--report". The option
// that follows is then left where it is.
int matchValueOption(const char* name, int argc, char** argv, int& i, std::string& value);

}  // namespace cli
