/*
 * Hands the bytes on unchanged; an empty write to standard error leaves the open-line flag as it
 * was.
 */
#include "sim/error_stream.h"

namespace sim {

void RunnerConsole::write(MessageStream stream, const char* bytes, std::size_t length) {
    streams_.write(stream, bytes, length);
    if (stream == MessageStream::Error && length > 0) {
        errorLineOpen_ = bytes[length - 1] != '\n';
    }
}

bool RunnerConsole::flush(MessageStream stream) { return streams_.flush(stream); }

}  // namespace sim
