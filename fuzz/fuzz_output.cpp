/*
 * Runs a callback with stdout and stderr replaced by memory streams and returns what it wrote, so
 * that the text can be checked against the program's known messages. A mismatch is printed and
 * ends in abort(), which libFuzzer reports as a crash.
 */
#include "fuzz_output.h"

#include <cstdio>
#include <cstdlib>

#include "faults/program_messages.h"

StreamText captureStreams(const std::function<void()>& body) {
    char* outBytes = nullptr;
    char* errBytes = nullptr;
    std::size_t outLength = 0;
    std::size_t errLength = 0;
    std::FILE* out = open_memstream(&outBytes, &outLength);
    std::FILE* err = open_memstream(&errBytes, &errLength);
    std::FILE* savedOut = stdout;
    std::FILE* savedErr = stderr;
    stdout = out;
    stderr = err;
    body();
    stdout = savedOut;
    stderr = savedErr;
    std::fclose(out);
    std::fclose(err);
    // The closes above flushed the streams and settled both pointers and lengths. Copying by
    // length keeps NUL bytes; the buffers are then the caller's to free.
    StreamText text{std::string(outBytes, outLength), std::string(errBytes, errLength)};
    std::free(outBytes);
    std::free(errBytes);
    return text;
}

void requireProgramMessages(const StreamText& text) {
    std::string unknown;
    if (!onlyProgramMessages(text.out, MessageStream::Output, &unknown)) {
        fuzzFinding("not a message of standard output: [" + unknown + "]");
    }
    if (!onlyProgramMessages(text.err, MessageStream::Error, &unknown)) {
        fuzzFinding("not a message of standard error: [" + unknown + "]");
    }
}

void fuzzFinding(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}
