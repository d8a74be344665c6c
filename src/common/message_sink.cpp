/*
 * Turns printf-style calls into single writes on a sink. Each variadic method only collects its
 * arguments and picks a stream; writeFormatted does the formatting and hands over the bytes
 * without the terminator.
 */
#include "common/message_sink.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t LINE_SPACE = 1024;

void writeFormatted(MessageSink& sink, MessageStream stream, const char* format, std::va_list arguments) {
    char line[LINE_SPACE];
    std::va_list again;
    // The first vsnprintf uses up arguments, so a second pass needs its own copy, made beforehand.
    va_copy(again, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    // A formatting error writes nothing, but the copy must still be ended.
    if (length < 0) {
        va_end(again);
        return;
    }
    // The length excludes the terminator: 1023 characters still fit the stack buffer, while 1024
    // take the heap path instead of being cut.
    if (static_cast<std::size_t>(length) < sizeof line) {
        sink.write(stream, line, static_cast<std::size_t>(length));
    } else {
        char* longer = static_cast<char*>(::operator new(static_cast<std::size_t>(length) + 1));
        std::vsnprintf(longer, static_cast<std::size_t>(length) + 1, format, again);
        sink.write(stream, longer, static_cast<std::size_t>(length));
        ::operator delete(longer);
    }
    va_end(again);
}

}  // namespace

void MessageSink::text(MessageStream stream, const char* text) { write(stream, text, std::strlen(text)); }

void MessageSink::print(MessageStream stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    writeFormatted(*this, stream, format, arguments);
    va_end(arguments);
}

void MessageSink::out(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    writeFormatted(*this, MessageStream::Output, format, arguments);
    va_end(arguments);
}

void MessageSink::err(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    writeFormatted(*this, MessageStream::Error, format, arguments);
    va_end(arguments);
}
