// The one place besides the boot disk's C library where the program's bytes
// reach the process's standard output and standard error.
#include <cstdio>

#include "common/message_sink.h"

namespace {

std::FILE* fileOf(MessageStream stream) { return stream == MessageStream::Output ? stdout : stderr; }

}  // namespace

void StandardStreams::bufferOutputByLine() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

void StandardStreams::write(MessageStream stream, const char* bytes, std::size_t length) {
    if (length > 0) std::fwrite(bytes, 1, length, fileOf(stream));
}

bool StandardStreams::flush(MessageStream stream) {
    std::FILE* file = fileOf(stream);
    return std::fflush(file) == 0 && !std::ferror(file);
}

MessageSink& messagesOr(MessageSink* chosen) {
    static StandardStreams processStreams;  // holds nothing: the streams are the process's
    if (chosen != nullptr) return *chosen;
    return processStreams;
}
