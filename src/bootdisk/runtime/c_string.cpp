// The C library's memory, string and letter-case functions, for the boot disk. Declared
// here rather than through <cstring>, whose C++ overloads of strchr would
// not let it be defined.
#include <cstddef>

using std::size_t;

extern "C" {

// Only the low byte of `value` is stored: 0x1FF fills with 0xFF.
void* memset(void* target, int value, size_t count) {
    auto* bytes = static_cast<unsigned char*>(target);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value);
    return target;
}

// Copies upwards without regard to overlap; overlapping areas need memmove.
void* memcpy(void* target, const void* source, size_t count) {
    auto* to = static_cast<unsigned char*>(target);
    const auto* from = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
    return target;
}

void* memmove(void* target, const void* source, size_t count) {
    auto* to = static_cast<unsigned char*>(target);
    const auto* from = static_cast<const unsigned char*>(source);
    // The direction keeps source bytes from being overwritten before they are read. Moving "abc"
    // up by one place has to start with the c; going upwards would give "aaa".
    if (to < from) {
        for (size_t i = 0; i < count; ++i) to[i] = from[i];
    } else {
        for (size_t i = count; i > 0; --i) to[i - 1] = from[i - 1];
    }
    return target;
}

// Compares as unsigned bytes, so 0x80 ranks above 0x7F. A count of 0 gives equal.
int memcmp(const void* a, const void* b, size_t count) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

int strcmp(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // Reached at the first difference or at the common end, where both are zero and the result is
    // 0.
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The test for zero stops at the end of equal texts shorter than `count`.
        if (a[i] != b[i] || a[i] == 0) return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    }
    return 0;
}

char* strchr(const char* text, int c) {
    for (;; ++text) {
        // Tested before the end check, so searching for 0 finds the terminator instead of
        // returning null.
        if (*text == static_cast<char>(c)) return const_cast<char*>(text);
        if (*text == 0) return nullptr;
    }
}

// ASCII letters only; other values, EOF included, come back unchanged.
int tolower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

int toupper(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

}  // extern "C"
