/*
 * Turns a format and its arguments into text in a bounded buffer. formatText copies plain
 * characters and hands each '%' to convert, which reads flags, width, precision and length
 * modifier in that order into a Spec, then fetches the argument and passes it to putNumber or
 * putText. All characters go through Output, which keeps counting after the buffer is full, so the
 * full length is known at the end. The argument list is passed by reference throughout, because
 * each fetch must advance the same list.
 */
#include "format.h"

#include <cstdint>

namespace bootrt {

namespace {

struct Output {
    char* out;
    std::size_t size;
    std::size_t length;

    void put(char c) {
        // Keeps the last byte for the terminating zero. With size 0 the test is never true and
        // `out` is not touched, so it may be null then.
        if (length + 1 < size) out[length] = c;
        ++length;
    }
    // A negative count writes nothing, which the padding of a zero character relies on.
    void repeat(char c, int count) {
        for (int i = 0; i < count; ++i) put(c);
    }
};

// A precision of -1 means none was given, which differs from 0: zero precision prints no digits
// for the value 0 and no characters of a string.
struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool blank = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
    int length = 0;  // bytes of the argument: 1, 2, 4 or 8; 0 for int
};

// Digits of `value` in `base`, last digit first; returns their count.
int digitsOf(std::uint64_t value, unsigned base, bool upper, char* digits) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int count = 0;
    // Runs at least once, so 0 yields the digit "0".
    do {
        digits[count++] = set[value % base];
        value /= base;
    } while (value != 0);
    return count;
}

// Writes padding, sign, prefix, zeros and digits, in that order. For "%+06d" and 42 the body is 3
// long (sign and two digits), the padding of 3 becomes zeros, and the result is "+00042".
void putNumber(Output& output, const Spec& spec, std::uint64_t magnitude, bool negative, unsigned base, bool upper,
               const char* prefix) {
    // Enough for the longest case, the 22 octal digits of a 64-bit value.
    char digits[24];
    int count = digitsOf(magnitude, base, upper, digits);
    if (spec.precision == 0 && magnitude == 0) count = 0;
    int zeros = spec.precision > count ? spec.precision - count : 0;
    // The alternate octal form needs a leading 0: 8 becomes "010". The value 0 has one already,
    // unless zero precision has just removed it.
    if (base == 8 && spec.alternate && zeros == 0 && (count == 0 || digits[count - 1] != '0')) zeros = 1;
    char sign = negative ? '-' : spec.plus ? '+' : spec.blank ? ' ' : 0;
    int prefixLength = 0;
    while (prefix[prefixLength] != 0) ++prefixLength;
    int body = (sign ? 1 : 0) + prefixLength + zeros + count;
    int pad = spec.width > body ? spec.width - body : 0;
    // Zero padding goes between sign or prefix and digits, so it moves from `pad` to `zeros`. Left
    // alignment or an explicit precision switches it off.
    if (spec.zero && !spec.left && spec.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!spec.left) output.repeat(' ', pad);
    if (sign) output.put(sign);
    for (int i = 0; i < prefixLength; ++i) output.put(prefix[i]);
    output.repeat('0', zeros);
    while (count > 0) output.put(digits[--count]);
    if (spec.left) output.repeat(' ', pad);
}

void putText(Output& output, const Spec& spec, const char* text) {
    if (text == nullptr) text = "(null)";
    int count = 0;
    while (text[count] != 0 && (spec.precision < 0 || count < spec.precision)) ++count;
    int pad = spec.width > count ? spec.width - count : 0;
    if (!spec.left) output.repeat(' ', pad);
    for (int i = 0; i < count; ++i) output.put(text[i]);
    if (spec.left) output.repeat(' ', pad);
}

// Types narrower than int arrive promoted to int, so they are fetched as int and cut down
// afterwards: "%hhd" with 300 prints 44. The type fetched must match what the caller passed, or
// all later arguments shift.
std::int64_t signedArgument(std::va_list& args, int length) {
    switch (length) {
        case 8: return va_arg(args, long long);
        case 1: return static_cast<signed char>(va_arg(args, int));
        case 2: return static_cast<short>(va_arg(args, int));
        case 4: return va_arg(args, long);
        default: return va_arg(args, int);
    }
}

std::uint64_t unsignedArgument(std::va_list& args, int length) {
    switch (length) {
        case 8: return va_arg(args, unsigned long long);
        case 1: return static_cast<unsigned char>(va_arg(args, unsigned));
        case 2: return static_cast<unsigned short>(va_arg(args, unsigned));
        case 4: return va_arg(args, unsigned long);
        default: return va_arg(args, unsigned);
    }
}

// Takes flags in any order. A leading 0 is consumed here, so it never becomes part of the width.
const char* readFlags(const char* at, Spec& spec) {
    for (;; ++at) {
        switch (*at) {
            case '-': spec.left = true; break;
            case '0': spec.zero = true; break;
            case '+': spec.plus = true; break;
            case ' ': spec.blank = true; break;
            case '#': spec.alternate = true; break;
            default: return at;
        }
    }
}

// Reads digits or takes the number from the arguments for '*'. Without digits the result is 0,
// which makes "%.d" a precision of zero.
const char* readNumber(const char* at, int& number, std::va_list& args) {
    if (*at == '*') {
        number = va_arg(args, int);
        return at + 1;
    }
    number = 0;
    while (*at >= '0' && *at <= '9') number = number * 10 + (*at++ - '0');
    return at;
}

const char* readLength(const char* at, Spec& spec) {
    switch (*at) {
        case 'h':
            if (at[1] == 'h') {
                spec.length = 1;
                return at + 2;
            }
            spec.length = 2;
            return at + 1;
        case 'l':
            if (at[1] == 'l') {
                spec.length = 8;
                return at + 2;
            }
            // Follows the platform's long, so the fetch uses the 4-byte or the 8-byte case
            // accordingly.
            spec.length = sizeof(long);
            return at + 1;
        case 'z': spec.length = sizeof(std::size_t); return at + 1;
        case 'j': spec.length = sizeof(std::intmax_t); return at + 1;
        case 't': spec.length = sizeof(std::ptrdiff_t); return at + 1;
        default: return at;
    }
}

// One conversion from just after its '%'; returns where the text goes on.
const char* convert(Output& output, const char* at, std::va_list& args) {
    Spec spec;
    at = readFlags(at, spec);
    at = readNumber(at, spec.width, args);
    // Only '*' can give a negative width; it means left alignment, so -8 acts like the flag '-'
    // with width 8.
    if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
    }
    if (*at == '.') {
        at = readNumber(at + 1, spec.precision, args);
        if (spec.precision < 0) spec.precision = -1;
    }
    at = readLength(at, spec);
    const char conversion = *at;
    switch (conversion) {
        case 'd':
        case 'i': {
            const std::int64_t value = signedArgument(args, spec.length);
            // Negated as unsigned, because the most negative value has no positive counterpart in
            // the signed type.
            const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
            putNumber(output, spec, magnitude, value < 0, 10, false, "");
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const std::uint64_t value = unsignedArgument(args, spec.length);
            // Sign flags apply to signed conversions only; left set, they would put a '+' or blank
            // before the number.
            spec.plus = spec.blank = false;
            const unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
            // The value 0 gets no prefix: "%#x" prints "0" for it.
            const char* prefix = spec.alternate && value != 0 && base == 16 ? (conversion == 'X' ? "0X" : "0x") : "";
            putNumber(output, spec, value, false, base, conversion == 'X', prefix);
            break;
        }
        case 'p': {
            const std::uint64_t value = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
            spec.plus = spec.blank = false;
            putNumber(output, spec, value, false, 16, false, "0x");
            break;
        }
        case 'c': {
            const char text[2] = {static_cast<char>(va_arg(args, int)), 0};
            // Precision does not apply to a character; without this "%.0c" would print nothing.
            spec.precision = -1;
            if (text[0] == 0) {
                // A zero character is written; the text helper would stop at it.
                if (!spec.left) output.repeat(' ', spec.width - 1);
                output.put(0);
                if (spec.left) output.repeat(' ', spec.width - 1);
            } else {
                putText(output, spec, text);
            }
            break;
        }
        case 's': putText(output, spec, va_arg(args, const char*)); break;
        case '%': output.put('%'); break;
        // Stays on the terminating zero so that formatText's loop ends there; one further would
        // read past the format.
        case 0: return at;  // a format that ends inside a conversion
        default:
            // An unknown conversion is copied as it stands and takes no argument.
            output.put('%');
            output.put(conversion);
            break;
    }
    return at + 1;
}

}  // namespace

int formatText(char* out, std::size_t size, const char* format, std::va_list args) {
    Output output{out, size, 0};
    // A copy leaves the caller's list where it was. It is also needed for the references: where
    // va_list is an array type, the parameter is a mere pointer and would not bind to them.
    std::va_list own;
    va_copy(own, args);
    const char* at = format;
    while (*at != 0) {
        if (*at != '%') {
            output.put(*at++);
            continue;
        }
        at = convert(output, at + 1, own);
    }
    va_end(own);
    // Ends the text after its last character, or in the last byte of the buffer when it was cut.
    if (size > 0) out[output.length < size ? output.length : size - 1] = 0;
    return static_cast<int>(output.length);
}

}  // namespace bootrt
