// A first look at a machine file before the TOML library reads it. The
// library (toml++ 3.3) fails an assertion on a NUL byte and reaches
// unreachable code on some characters outside ASCII where a key or value
// begins, so what TOML forbids there never reaches it: control characters
// (but tab, and CR before LF), malformed UTF-8, and any character outside
// ASCII except inside strings and comments, where TOML allows it.
#pragma once

#include <string>

namespace sim {

// False with `error` set to "NAME:LINE: what" at the first such byte.
bool screenTomlText(const std::string& text, const std::string& name, std::string& error);

}  // namespace sim
