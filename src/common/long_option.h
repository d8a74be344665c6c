// A long option with a value, as every program and runner here reads it.
#pragma once

#include <string>

namespace cli {

// Matches "--name VALUE" or "--name=VALUE" at argv[i] (advancing i past the
// value): 1 when matched, 0 for another argument, -1 when the value is
// missing, empty or begins with "--": `--trace --report r.json` forgot the
// trace's file name, and must not write a file named "--report". The option
// that follows is then left where it is.
// `value` is set only when the value is taken.
int matchValueOption(const char* name, int argc, char** argv, int& i, std::string& value);

// The same for an option that may be given once (a file to write, a folder,
// a part): REPEATED_OPTION when `value` was set before, whatever the new
// value, so that a second --report cannot silently win over the first.
constexpr int REPEATED_OPTION = -2;
int matchSingleValueOption(const char* name, int argc, char** argv, int& i, std::string& value);

// "option --report is given twice; give it once".
std::string repeatedOptionProblem(const char* name);

}  // namespace cli
