// --log's console: every byte passed on to the terminal as it comes, and the
// two streams kept in the order a terminal shows them with 2>&1.
#include <gtest/gtest.h>

#include <cstdio>

#include "hostopts/console_log.h"
#include "support/capture.h"

namespace {

using hostopts::ConsoleLog;

}  // namespace

TEST(ConsoleLog, PassesEveryByteOnAndKeepsTheOrderATerminalShows) {
    const struct {
        const char* name;
        void (*body)(MessageSink& sink);
        std::string log;
    } cases[] = {
        {"whole lines keep their order",
         [](MessageSink& s) {
             s.outText("\nbanner\n\n");
             s.errText("Reading file 'x'\n");
             s.outText("Current BIOS version = 1.0\n");
         },
         "\nbanner\n\nReading file 'x'\nCurrent BIOS version = 1.0\n"},
        // Standard output is line-buffered: a line it has not ended shows
        // after what standard error wrote meanwhile, at its newline.
        {"an unended output line waits for its newline",
         [](MessageSink& s) {
             s.outText("half ");
             s.errText("OO.");
             s.outText("line\nnext");
             s.errText("\n");
         },
         "OO.half line\n\nnext"},
        {"a flush puts the held line out",
         [](MessageSink& s) {
             s.outText("prompt: ");
             s.flush(MessageStream::Output);
             s.errText("after\n");
         },
         "prompt: after\n"},
        {"a full buffer goes out whole",
         [](MessageSink& s) {
             s.outText(std::string(BUFSIZ, 'o').c_str());
             s.errText("e");
         },
         std::string(BUFSIZ, 'o') + "e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingSink terminal;
        ConsoleLog log(terminal);
        c.body(log);
        EXPECT_EQ(log.text(), c.log);
        EXPECT_EQ(terminal.both.size(), c.log.size());  // nothing held back from the terminal
    }
}

TEST(ConsoleLog, IsWrittenWholeOrNamedAsLost) {
    CapturingSink terminal;
    ConsoleLog log(terminal);
    log.err("romsmith: %s\n", "a line");
    const std::string dir = makeTempDir();
    EXPECT_EQ(hostopts::writeConsoleLog(log, dir + "/run.log", 0), 0);
    std::FILE* file = std::fopen((dir + "/run.log").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char text[64] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 17u);
    std::fclose(file);
    EXPECT_STREQ(text, "romsmith: a line\n");
    // No --log: nothing written, the status as it was.
    EXPECT_EQ(hostopts::writeConsoleLog(log, "", 2), 2);
    // A folder that is not there: the run's success is lost, its line said.
    EXPECT_EQ(hostopts::writeConsoleLog(log, dir + "/none/run.log", 0), 1);
    EXPECT_NE(terminal.err.find("romsmith: cannot write the log " + dir + "/none/run.log: "), std::string::npos)
        << terminal.err;
}
