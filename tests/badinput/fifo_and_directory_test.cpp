// Files that are no plain files: a directory and a FIFO. On this system
// opening a FIFO waits for a writer, as every reader of a FIFO does; these
// tests give it one, that writes the image in pieces, too much of it, or
// nothing at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "run_with_file.h"
#include "support/capture.h"

namespace {

// Writes `bytes` into the FIFO at `path` in pieces of `piece` bytes once a
// reader has opened it, then closes it. A reader that goes away early ends
// the writing (the writer ignores SIGPIPE).
class FifoWriter {
  public:
    FifoWriter(std::string path, std::string bytes, std::size_t piece)
        : path_(std::move(path)), thread_([this, bytes, piece] { write(bytes, piece); }) {}

    // Waits for the writer. A reader of our own, drained until the writer is
    // done, lets it finish whatever the run left unread (or never opened).
    ~FifoWriter() {
        int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        char sink[4096];
        while (!done_) {
            if (reader >= 0 && ::read(reader, sink, sizeof sink) < 0) std::this_thread::yield();
        }
        thread_.join();
        if (reader >= 0) ::close(reader);
    }

  private:
    void write(const std::string& bytes, std::size_t piece) {
        int fd = ::open(path_.c_str(), O_WRONLY);
        if (fd < 0) {
            done_ = true;
            return;
        }
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            std::size_t n = std::min(piece, bytes.size() - at);
            if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        ::close(fd);
        done_ = true;
    }

    std::string path_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

std::string makeFifo(const std::string& name) {
    std::string path = name + ".fifo";
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

class BadInputFile : public InTempDirectory {};

TEST_F(BadInputFile, DirectoryIsAReadError) {
    std::string path = "images.d";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    FileRun run = runWithFile(path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, errorStreamFor(path, "Read Error from %s file\nromsmith: cannot read '%s': Is a directory\n"));
    EXPECT_TRUE(run.cardLengths.empty());
}

struct FifoCase {
    const char* name;
    std::string bytes;
    std::size_t piece;
    std::string message;  // after "Reading file", before "FINISHED"
    std::int32_t cardLength;  // 0: the run stops before the card
};

TEST_F(BadInputFile, FifoIsReadToItsEnd) {
    std::signal(SIGPIPE, SIG_IGN);
    const FifoCase cases[] = {
        {"a whole image in odd pieces", validImage(40000), 777, "", 40000},
        {"an image of exactly 64 KB", validImage(65536), 4096, "", 65536},
        {"one byte more than 64 KB", validImage(65537), 1000, "File %s too big.\n", 0},
        {"a stream that goes on and on", std::string(300000, 'U'), 3000, "File %s too big.\n", 0},
        {"a corrupt image", corruptImage(2048), 100, "Error: '%s' is a corrupt BIOS image file.\n", 0},
        {"a writer that writes nothing", "", 1, "romsmith: '%s' is empty: it holds no BIOS image\n", 0},
    };
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = makeFifo(c.name);
        FileRun run;
        {
            FifoWriter writer(path, c.bytes, c.piece);
            run = runWithFile(path);
        }
        // The stand-in card update takes an image it is handed: status 0.
        EXPECT_EQ(run.status, c.cardLength > 0 ? 0 : 1);
        EXPECT_EQ(run.err, errorStreamFor(path, c.message));
        if (c.cardLength > 0) {
            EXPECT_EQ(run.cardLengths, std::vector<std::int32_t>{c.cardLength});
        } else {
            EXPECT_TRUE(run.cardLengths.empty());
        }
    }
}

}  // namespace
