// The program's output set aside while a benchmark runs it.
#pragma once

#include "common/message_sink.h"

// A sink that takes every message and mark and keeps none, so that the marks
// do not mix with the benchmark's report and no time goes into a terminal.
class SilentSink final : public MessageSink {
  public:
    void write(MessageStream, const char*, std::size_t) override {}
    bool flush(MessageStream) override { return true; }
};
