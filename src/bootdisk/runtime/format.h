// Formatted text as the C library's printf family writes it, for the
// conversions the program uses (d i u x X o c s p %, the flags - 0 + blank #,
// width and precision, also as *, and the length modifiers hh h l ll z j t).
#pragma once

#include <cstdarg>
#include <cstddef>

namespace bootrt {

// vsnprintf: at most size - 1 characters and a terminating zero into `out`
// (nothing when size is 0); returns the length the whole text has.
int formatText(char* out, std::size_t size, const char* format, std::va_list args);

}  // namespace bootrt
