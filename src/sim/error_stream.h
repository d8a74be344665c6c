// The console as the runner shares it with the program: the program's
// progress marks leave a line of standard error open, and the runner's own
// message after a power cut must begin on a line of its own.
#pragma once

#include "common/message_sink.h"

namespace sim {

// The process's streams, passed through as they are, remembering whether
// the last line of standard error was ended.
class RunnerConsole final : public MessageSink {
  public:
    void write(MessageStream stream, const char* bytes, std::size_t length) override;
    bool flush(MessageStream stream) override;
    // True while the last line of standard error is not ended (marks of the walk).
    bool errorLineOpen() const { return errorLineOpen_; }

  private:
    StandardStreams streams_;
    bool errorLineOpen_ = false;
};

}  // namespace sim
