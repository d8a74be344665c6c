// --log FILE: the whole console of a run, as a terminal shows it when
// standard error goes where standard output goes (2>&1), written whole at
// the run's end or not at all.
#pragma once

#include <string>

#include "common/message_sink.h"

namespace hostopts {

// A sink in front of the terminal's: every byte goes on to it as it comes,
// and the log keeps the two streams in the order the terminal shows them.
// Standard error is unbuffered; standard output is line-buffered (as the
// programs set it), so its bytes show at a newline, at a flush or when its
// buffer is full, and those of an unfinished line show after the standard
// error written meanwhile.
class ConsoleLog final : public MessageSink {
  public:
    explicit ConsoleLog(MessageSink& terminal) : terminal_(terminal) {}
    void write(MessageStream stream, const char* bytes, std::size_t length) override;
    bool flush(MessageStream stream) override;
    // The console so far, the unfinished line of standard output at its end
    // (as the process's end puts it out).
    std::string text() const { return shown_ + heldOutput_; }

  private:
    MessageSink& terminal_;
    std::string shown_;
    std::string heldOutput_;
};

// Writes the log into `path` ("" for none), after everything else the run
// writes; returns `status`, or that of a lost file after a message when the
// log cannot be written.
int writeConsoleLog(ConsoleLog& log, const std::string& path, int status);

}  // namespace hostopts
