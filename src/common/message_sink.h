// Where every message of a run goes: the program's own, a host's lines and
// the page walk's marks. A sink takes bytes for one of the two streams the
// program has always used, standard output and standard error, in the order
// they are written; what it does with them is the sink's (the process's
// stdio, the boot disk's console, a test's capture, a log of the run).
//
// No layer writes to the process's streams itself: each is handed a sink
// with what it is handed already (the run, the card layer's CardAccess, the
// EPROM bus) and writes through it.
#pragma once

#include <cstddef>

#include "common/message_sink.h"

enum class MessageStream {
    Output,  // standard output: the program's banner and its report lines, --help, --list
    Error,   // standard error: every other line, the marks among them
};

class MessageSink {
  public:
    // The bytes as they are, no terminating zero needed.
    virtual void write(MessageStream stream, const char* bytes, std::size_t length) = 0;
    // What the stream holds goes out now (a mark as soon as it is made);
    // false when some of what was written to it could not be delivered.
    virtual bool flush(MessageStream stream) = 0;

    // fputs and printf over the sink: a text as it is, or a format.
    void text(MessageStream stream, const char* text);
    void print(MessageStream stream, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The same on standard output and standard error.
    void out(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void err(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void outText(const char* text) { this->text(MessageStream::Output, text); }
    void errText(const char* text) { this->text(MessageStream::Error, text); }

  protected:
    ~MessageSink() = default;
};

// The process's own standard output and standard error, through stdio, with
// the buffering the program sets on them.
class StandardStreams final : public MessageSink {
  public:
    // Standard output line by line, also into a file or a pipe, so that its
    // lines keep the order in which they were written beside the unbuffered
    // standard error (as a terminal shows them); a program sets it first.
    static void bufferOutputByLine();
    void write(MessageStream stream, const char* bytes, std::size_t length) override;
    bool flush(MessageStream stream) override;
};

// The sink a caller chose, or the process's streams where none was chosen
// (a test or a tool that hands a layer no sink of its own).
MessageSink& messagesOr(MessageSink* chosen);
