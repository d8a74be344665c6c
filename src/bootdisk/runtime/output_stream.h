// An output stream as the C library keeps one: unbuffered (every write goes
// out at once), line-buffered (out at each newline, when full and on flush)
// or fully buffered, over a sink that takes the bytes.
#pragma once

#include <cstddef>

namespace bootrt {

enum class Buffering { none, line, full };

constexpr std::size_t STREAM_BUFFER_SIZE = 1024;

struct OutputStream {
    void (*sink)(const char* bytes, std::size_t count);
    Buffering buffering;
    std::size_t pending;
    char buffer[STREAM_BUFFER_SIZE];
};

void streamWrite(OutputStream& stream, const char* bytes, std::size_t count);
void streamFlush(OutputStream& stream);
// setvbuf's mode change: what is held goes out first.
void streamSetBuffering(OutputStream& stream, Buffering buffering);

}  // namespace bootrt
