/*
 * Parses an integer as strtol does: blanks, sign, base prefix, then digits, gathered as an
 * unsigned magnitude and negated last.
 */
#include "number_text.h"

#include <climits>

namespace bootrt {

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above every valid base, so it ends the digit loop.
    return 99;
}

}  // namespace

bool isBlank(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

long textToLong(const char* text, char** end, int base, bool* overflow) {
    const char* at = text;
    *overflow = false;
    while (isBlank(static_cast<unsigned char>(*at))) ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    // Counts as a prefix only with a hex digit behind it; "0xg" reads as 0 and ends at the x.
    const bool hexPrefix = at[0] == '0' && (at[1] == 'x' || at[1] == 'X') && digitValue(at[2]) < 16;
    if ((base == 0 || base == 16) && hexPrefix) {
        at += 2;
        base = 16;
    } else if (base == 0) {
        base = at[0] == '0' ? 8 : 10;
    }
    const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
    unsigned long value = 0;
    const char* digits = at;
    for (; digitValue(*at) < base; ++at) {
        const unsigned long digit = static_cast<unsigned long>(digitValue(*at));
        // Tests before multiplying, so `value` cannot wrap. With limit 127, base 10 and 12 read so
        // far, 8 gives 119 / 10 = 11 and overflows. The loop still runs on, so `end` lands behind
        // all digits.
        if (value > (limit - digit) / static_cast<unsigned long>(base)) {
            *overflow = true;
            value = limit;
        } else if (!*overflow) {
            value = value * static_cast<unsigned long>(base) + digit;
        }
    }
    if (end != nullptr) *end = const_cast<char*>(at == digits ? text : at);
    if (*overflow) return negative ? LONG_MIN : LONG_MAX;
    return negative ? static_cast<long>(0 - value) : static_cast<long>(value);
}

}  // namespace bootrt
