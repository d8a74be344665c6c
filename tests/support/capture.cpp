/*
 * Redirects descriptors 1 and 2 to temporary files while a body runs, then reads the files back
 * and deletes them. Other temporary files and directories are listed in createdPaths and removed
 * at process exit.
 */
#include "support/capture.h"
#include "support/file_contents.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string>& createdPaths() {
    static std::vector<std::string> paths;
    static bool registered = false;
    if (!registered) {
        registered = true;
        // The vector is constructed before this registration, so the handler runs before the
        // vector is destroyed.
        std::atexit([] {
            for (const auto& p : createdPaths()) {
                std::error_code ignored;
                std::filesystem::remove_all(p, ignored);
            }
        });
    }
    return paths;
}

std::string tempTemplate() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return std::string(dir && *dir ? dir : "/tmp") + "/romsmith-test-XXXXXX";
}

}  // namespace

CapturedOutput captureOutput(const std::function<void()>& body) {
    // Text still buffered from before would otherwise land in the capture files.
    std::fflush(stdout);
    std::fflush(stderr);
    std::string outPath = tempTemplate();
    std::string errPath = tempTemplate();
    int outFd = mkstemp(outPath.data());
    int errFd = mkstemp(errPath.data());
    int savedOut = dup(1);
    int savedErr = dup(2);
    dup2(outFd, 1);
    dup2(errFd, 2);
    body();
    // Must come before the descriptors are restored, or buffered output would escape the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    close(outFd);
    close(errFd);
    CapturedOutput result{readText(outPath), readText(errPath)};
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

std::string writeTempFile(const std::string& bytes) {
    // mkstemp writes the final name over the X characters in place.
    std::string path = tempTemplate();
    int fd = mkstemp(path.data());
    if (fd >= 0) {
        if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            path.clear();
        }
        close(fd);
    }
    createdPaths().push_back(path);
    return path;
}

std::string makeTempDir() {
    std::string path = tempTemplate();
    if (!mkdtemp(path.data())) {
        // An empty string tells the caller that no directory was made.
        return {};
    }
    createdPaths().push_back(path);
    return path;
}
