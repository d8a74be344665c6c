#include "sim/error_stream.h"
#include "common/message_sink.h"

#include <cstdio>
#include <unistd.h>

namespace sim {

namespace {

bool lineOpen = false;

ssize_t writeThrough(void*, const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t written = write(STDERR_FILENO, bytes + done, size - done);
        if (written <= 0) {
            break;
        }
        done += static_cast<size_t>(written);
    }
    if (done > 0) {
        lineOpen = bytes[done - 1] != '\n';
    }
    return done == 0 && size > 0 ? -1 : static_cast<ssize_t>(done);
}

}  // namespace

void followErrorStream() {
    cookie_io_functions_t functions{};
    functions.write = writeThrough;
    if (FILE* followed = fopencookie(nullptr, "w", functions)) {
        std::setvbuf(followed, nullptr, _IONBF, 0);
        messages.flush(MessageStream::Error);
        stderr = followed;
    }
}

void endOpenErrorLine() {
    if (lineOpen) {
        messages.write(MessageStream::Error, "\n", 1);
    }
}

}  // namespace sim
