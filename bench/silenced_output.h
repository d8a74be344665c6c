// The program's output sent to /dev/null while an object lives.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Sends the program's output to /dev/null while it lives, so that the marks
// do not mix with the benchmark's report.
class SilencedOutput {
  public:
    SilencedOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~SilencedOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
    }
    SilencedOutput(const SilencedOutput&) = delete;
    SilencedOutput& operator=(const SilencedOutput&) = delete;

  private:
    int savedOut_;
    int savedErr_;
};

