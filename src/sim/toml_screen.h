// A first look at a machine file before the TOML library reads it. The
// library (toml++ 3.3) fails an assertion on a NUL byte, and its test for
// whitespace outside ASCII reaches unreachable code for many characters
// (U+0100, say) wherever its lexer asks it, so no such byte reaches it:
// control characters (but tab, and CR before LF) and malformed UTF-8 are
// refused everywhere, characters outside ASCII are refused but in comments
// (a string writes them as \uXXXX escapes), and in comments they are
// handed on as '?', which TOML ignores there as it ignores them. The library
// also recurses once per level of a dotted key or table header
// ([a.b.c...]), which a long enough key turns into a stack overflow: a key
// deeper than the library's own limit on nested arrays and inline tables is
// refused as well.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

// The deepest key or table header taken: the library's TOML_MAX_NESTED_VALUES.
constexpr std::size_t TOML_NESTING_LIMIT = 256;

// False with `error` set to "NAME:LINE: what" at the first such byte; else
// `text` holds ASCII only.
bool screenTomlText(std::string& text, const std::string& name, std::string& error);

}  // namespace sim
