// Runs a piece of the program in a child process, for code that ends the process.
#pragma once

#include <functional>
#include <string>

struct ChildResult {
    int exitStatus;  // the child's exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Forks; the child runs `body` with standard output and standard error sent to
// files and exits with what `body` returns (unless it exits first).
ChildResult runInChild(const std::function<int()>& body);
