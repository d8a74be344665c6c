// What a piece of the program prints, caught in memory for a fuzz target.
#pragma once

#include <functional>
#include <string>

struct StreamText {
    std::string out;
    std::string err;
};

// Runs `body` with the C library's stdout and stderr pointed at memory
// streams (glibc lets a program assign them), and returns what each received.
StreamText captureStreams(const std::function<void()>& body);

// Ends the fuzz run with a finding when the text holds anything but the
// program's own messages for its stream.
void requireProgramMessages(const StreamText& text);

// Ends the fuzz run with a finding: prints `what` and aborts.
[[noreturn]] void fuzzFinding(const std::string& what);
