// Captures what a piece of code writes to standard output and standard error.
#pragma once

#include <functional>
#include <string>

#include "common/message_sink.h"

struct CapturedOutput {
    std::string out;
    std::string err;
};

// A sink that keeps what the code under test writes: each stream apart, and
// both in the order they were written.
class CapturingSink final : public MessageSink {
  public:
    void write(MessageStream stream, const char* bytes, std::size_t length) override {
        (stream == MessageStream::Output ? out : err).append(bytes, length);
        both.append(bytes, length);
    }
    bool flush(MessageStream stream) override {
        flushes.push_back(stream == MessageStream::Output ? 'o' : 'e');
        return true;
    }
    std::string out;
    std::string err;
    std::string both;
    std::string flushes;  // 'o' and 'e' for each flush of standard output and standard error
};

// Runs `body` with file descriptors 1 and 2 redirected to temporary files,
// flushing the C streams before and after, and returns what each received.
CapturedOutput captureOutput(const std::function<void()>& body);

// Writes `bytes` to a new temporary file and returns its path; the file is
// removed when the test process ends.
std::string writeTempFile(const std::string& bytes);

// A fresh, empty temporary directory, removed when the test process ends.
std::string makeTempDir();
