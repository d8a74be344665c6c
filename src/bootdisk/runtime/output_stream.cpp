/*
 * Gathers a stream's bytes in its buffer and passes them to its sink, flushing as soon as the
 * buffer fills so that the next byte has room.
 */
#include "output_stream.h"

namespace bootrt {

void streamFlush(OutputStream& stream) {
    if (stream.pending > 0) {
        stream.sink(stream.buffer, stream.pending);
        stream.pending = 0;
    }
}

void streamWrite(OutputStream& stream, const char* bytes, std::size_t count) {
    if (stream.buffering == Buffering::none) {
        if (count > 0) stream.sink(bytes, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        stream.buffer[stream.pending++] = bytes[i];
        if (stream.pending == STREAM_BUFFER_SIZE || (stream.buffering == Buffering::line && bytes[i] == '\n')) {
            streamFlush(stream);
        }
    }
}

void streamSetBuffering(OutputStream& stream, Buffering buffering) {
    // Held bytes must leave first: unbuffered writes bypass the buffer and would overtake them.
    streamFlush(stream);
    stream.buffering = buffering;
}

}  // namespace bootrt
