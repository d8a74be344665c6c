#include "sim/toml_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace sim {

namespace {

enum class Context { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral };

// The length of the well-formed UTF-8 sequence at `at` (1 for ASCII), or 0:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// A backslash and the ASCII character it escapes are taken together, so that
// an escaped quote does not end the string.
std::size_t escapeLength(const std::string& text, std::size_t at) {
    const bool escapes = text[at] == '\\' && at + 1 < text.size() &&
                         static_cast<std::uint8_t>(text[at + 1]) < 0x80 && text[at + 1] != '\n';
    return escapes ? 2 : 1;
}

bool startsWith(const std::string& text, std::size_t at, const char* what) {
    return text.compare(at, std::char_traits<char>::length(what), what) == 0;
}

// How many bytes of `text` at `at` the string or comment context takes, and
// the context after them. Only quotes, backslashes, '#' and newlines move it.
std::size_t step(const std::string& text, std::size_t at, Context& context) {
    const char c = text[at];
    switch (context) {
        case Context::Plain:
            if (c == '#') {
                context = Context::Comment;
            } else if (startsWith(text, at, "\"\"\"") || startsWith(text, at, "'''")) {
                context = c == '"' ? Context::MultiBasic : Context::MultiLiteral;
                return 3;
            } else if (c == '"' || c == '\'') {
                context = c == '"' ? Context::Basic : Context::Literal;
            }
            return 1;
        case Context::Comment:
            context = c == '\n' ? Context::Plain : context;
            return 1;
        case Context::Basic:
        case Context::Literal:
            if (c == '\n' || (c == '"' && context == Context::Basic) || (c == '\'' && context == Context::Literal)) {
                context = Context::Plain;
            }
            return context == Context::Basic ? escapeLength(text, at) : 1;
        case Context::MultiBasic:
        case Context::MultiLiteral: {
            const char* close = context == Context::MultiBasic ? "\"\"\"" : "'''";
            if (startsWith(text, at, close)) {
                // Up to two more quotes belong to the string's contents.
                std::size_t length = 3;
                while (length < 5 && at + length < text.size() && text[at + length] == c) {
                    ++length;
                }
                context = Context::Plain;
                return length;
            }
            return context == Context::MultiBasic ? escapeLength(text, at) : 1;
        }
    }
    return 1;
}

// Counts the levels of the key being read: the dots outside strings since
// the last character that ends or starts a key ('=', a bracket, a brace, a
// comma, a newline). A value between them holds at most one dot (a float,
// a time), so only a dotted key or table header can pass the limit.
struct KeyDepth {
    std::size_t dots = 0;
    // False once the key has more levels than the limit.
    bool take(char c) {
        if (c == '.') {
            ++dots;
        } else if (c == '=' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == '\n') {
            dots = 0;
        }
        return dots < TOML_NESTING_LIMIT;
    }
};

bool isForbiddenControl(const std::string& text, std::size_t at) {
    const auto c = static_cast<std::uint8_t>(text[at]);
    if (c == '\r') {
        return at + 1 >= text.size() || text[at + 1] != '\n';
    }
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

}  // namespace

bool screenTomlText(std::string& text, const std::string& name, std::string& error) {
    Context context = Context::Plain;
    std::size_t line = 1;
    const auto refuse = [&](const std::string& what) {
        error = name + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    std::string screened;
    screened.reserve(text.size());
    KeyDepth depth;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            return refuse("malformed UTF-8");
        }
        if (length > 1) {
            if (context != Context::Comment) {
                return refuse("a character outside ASCII is allowed only in comments (in a string: \\uXXXX)");
            }
            screened += '?';
            at += length;
            continue;
        }
        if (context == Context::Comment) {
            depth.dots = 0;  // a comment ends the line, and with it the key
        } else if (context == Context::Plain && !depth.take(text[at])) {
            return refuse("a table header or dotted key of more than " + std::to_string(TOML_NESTING_LIMIT) +
                          " levels");
        }
        // A byte taken after a backslash is checked as well.
        const std::size_t taken = std::min(step(text, at, context), text.size() - at);
        for (std::size_t i = at; i < at + taken; ++i) {
            if (isForbiddenControl(text, i)) {
                char what[48];
                std::snprintf(what, sizeof what, "control character 0x%02X",
                              static_cast<unsigned>(static_cast<std::uint8_t>(text[i])));
                return refuse(what);
            }
            line += text[i] == '\n';
        }
        screened.append(text, at, taken);
        at += taken;
    }
    text = std::move(screened);
    return true;
}

}  // namespace sim
