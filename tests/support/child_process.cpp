/*
 * Forks inside captureOutput, so the child inherits the redirected descriptors. std::exit flushes
 * the child's C streams, and the parent waits for it before the files are read.
 */
#include "support/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "support/capture.h"

ChildResult runInChild(const std::function<int()>& body) {
    ChildResult result{-1, {}, {}};
    CapturedOutput captured = captureOutput([&] {
        pid_t pid = fork();
        if (pid == 0) {
            int status = body();
            std::exit(status);
        }
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.exitStatus = WEXITSTATUS(status);
        }
    });
    result.out = captured.out;
    result.err = captured.err;
    return result;
}
