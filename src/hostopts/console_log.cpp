#include "hostopts/console_log.h"

#include <cstdio>

#include "files/whole_file.h"
#include "hostopts/run_report_file.h"

namespace hostopts {

namespace {

// What the standard output's buffer holds before it is put out whole (BUFSIZ,
// as the programs give it with setvbuf).
constexpr std::size_t OUTPUT_BUFFER_SIZE = BUFSIZ;

}  // namespace

void ConsoleLog::write(MessageStream stream, const char* bytes, std::size_t length) {
    terminal_.write(stream, bytes, length);
    if (stream == MessageStream::Error) {
        shown_.append(bytes, length);
        return;
    }
    heldOutput_.append(bytes, length);
    const std::size_t lastNewline = heldOutput_.find_last_of('\n');
    if (heldOutput_.size() >= OUTPUT_BUFFER_SIZE) {
        shown_ += heldOutput_;
        heldOutput_.clear();
    } else if (lastNewline != std::string::npos) {
        shown_.append(heldOutput_, 0, lastNewline + 1);
        heldOutput_.erase(0, lastNewline + 1);
    }
}

bool ConsoleLog::flush(MessageStream stream) {
    if (stream == MessageStream::Output) {
        shown_ += heldOutput_;
        heldOutput_.clear();
    }
    return terminal_.flush(stream);
}

int writeConsoleLog(ConsoleLog& log, const std::string& path, int status) {
    if (path.empty()) return status;
    std::string reason;
    if (files::writeWholeFile(path, log.text(), {}, reason) != files::WholeFileResult::written) {
        log.err("romsmith: cannot write the log %s: %s\n", path.c_str(), reason.c_str());
        return statusWithFileLost(status);
    }
    return status;
}

}  // namespace hostopts
