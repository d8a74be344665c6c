// Captures what a piece of code writes to standard output and standard error.
#pragma once

#include <functional>
#include <string>

struct CapturedOutput {
    std::string out;
    std::string err;
};

// Runs `body` with file descriptors 1 and 2 redirected to temporary files,
// flushing the C streams before and after, and returns what each received.
CapturedOutput captureOutput(const std::function<void()>& body);

// Writes `bytes` to a new temporary file and returns its path; the file is
// removed when the test process ends.
std::string writeTempFile(const std::string& bytes);

// A fresh, empty temporary directory, removed when the test process ends.
std::string makeTempDir();
