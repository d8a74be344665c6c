// strtol: a number in the C library's syntax (blanks, a sign, 0x or 0 for
// base 16 or 8 when base is 0), saturated to the range of long with
// overflow reported, and where the digits ended.
#pragma once

namespace bootrt {

long textToLong(const char* text, char** end, int base, bool* overflow);

bool isBlank(int c);  // isspace in the C locale

}  // namespace bootrt
