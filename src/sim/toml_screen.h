// A first look at a machine file before the TOML library reads it. The
// library (toml++ 3.3) fails an assertion on a NUL byte, and its test for
// whitespace outside ASCII reaches unreachable code for many characters
// (U+0100, say) wherever its lexer asks it, so no such byte reaches it:
// control characters (but tab, and CR before LF) and malformed UTF-8 are
// refused everywhere, characters outside ASCII are refused but in comments
// (a string writes them as \uXXXX escapes), and in comments they are
// handed on as '?', which TOML ignores there as it ignores them.
#pragma once

#include <string>

namespace sim {

// False with `error` set to "NAME:LINE: what" at the first such byte; else
// `text` holds ASCII only.
bool screenTomlText(std::string& text, const std::string& name, std::string& error);

}  // namespace sim
