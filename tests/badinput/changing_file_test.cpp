// A plain file that shrinks or grows while the program reads it. Another
// thread keeps changing the file during many loads, so each load meets some
// interleaving; whichever it met, the buffer must hold only what the file
// held (or the zeros of a read torn by a truncation), nothing behind what was
// read, and the messages must be the program's own for that outcome.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "image/image_file.h"
#include "run_with_file.h"
#include "support/capture.h"

namespace {

constexpr int LOADS = 60;

// Switches the file at `path` between the first `small` and the first
// `large` bytes of `bytes` until stopped.
class ChangingFile {
  public:
    ChangingFile(const std::string& path, std::string bytes, std::size_t small, std::size_t large)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), bytes_(std::move(bytes)) {
        put(large);
        thread_ = std::thread([this, small, large] {
            for (bool shrink = true; !stop_; shrink = !shrink) put(shrink ? small : large);
        });
    }
    ~ChangingFile() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

  private:
    // Shrinking cuts the file; growing writes the bytes again from the start,
    // so that a reader never meets a hole of zeros, only the end of the file.
    void put(std::size_t length) {
        if (length < bytes_.size()) {
            (void)!::ftruncate(fd_, static_cast<off_t>(length));
        } else {
            (void)!::pwrite(fd_, bytes_.data(), length, 0);
        }
    }

    int fd_;
    std::string bytes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void expectZeroFrom(std::size_t start) {
    for (std::size_t i = start; i < 65536; ++i) ASSERT_EQ(lastFileRun().imageBuffer[i], 0) << "byte " << i;
}

// A read that races with a truncation may see the zeros the kernel puts into
// the cut-off tail of a page before the file grows again, so each byte read
// is the file's byte or 0; nothing else can have come from the file.
void expectFileBytesOrZero(const std::string& bytes, std::size_t end) {
    for (std::size_t i = 0; i < end; ++i) {
        std::uint8_t want = i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0;
        ASSERT_TRUE(lastFileRun().imageBuffer[i] == want || lastFileRun().imageBuffer[i] == 0) << "byte " << i;
    }
}

// Checks one load of a file whose contents are always a prefix of `bytes`.
void expectPrefixOutcome(const FileRun& run, const std::string& path, const std::string& bytes) {
    // The stand-in card update takes an image it is handed: status 0.
    EXPECT_EQ(run.status, run.cardLengths.empty() ? 1 : 0);
    if (run.err == errorStreamFor(path, "File %s too big.\n")) {
        EXPECT_GT(bytes.size(), 65536u);
        return;
    }
    if (!run.cardLengths.empty()) {
        // Accepted: the buffer holds what was read, as long as it reported, and zeros behind it.
        EXPECT_EQ(run.err, "Reading file '" + path + "'\nFINISHED\n");
        std::size_t length = static_cast<std::size_t>(run.cardLengths[0]);
        ASSERT_LE(length, bytes.size());
        expectFileBytesOrZero(bytes, length);
        expectZeroFrom(length);
        return;
    }
    // Refused: nothing but the file's bytes (or a torn read's zeros) and zeros behind them.
    expectFileBytesOrZero(bytes, 65536);
    const std::string outcomes[] = {
        errorStreamFor(path, "romsmith: '%s' is empty: it holds no BIOS image\n"),  // it found the file empty
        errorStreamFor(path, "Error: '%s' is not a BIOS image file.\n"),
        errorStreamFor(path, "Error: '%s' is a corrupt BIOS image file.\n"),
    };
    EXPECT_TRUE(run.err == outcomes[0] || run.err == outcomes[1] || run.err == outcomes[2]) << run.err;
}

struct ChangeCase {
    const char* name;
    std::size_t imageLength, small, large;
};

class ChangingFileTest : public InTempDirectory {};

TEST_F(ChangingFileTest, ShrinksOrGrowsWhileRead) {
    const ChangeCase cases[] = {
        {"shrinks from a whole image to nothing", 60000, 0, 60000},
        {"shrinks to part of the checksum span", 60000, 20000, 60000},
        {"grows past 64 KB", 70000, 1000, 70000},
        {"grows from one byte to exactly 64 KB", 65536, 1, 65536},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string("changing-") + std::to_string(&c - cases) + ".rom";
        std::string bytes = validImage(c.imageLength);
        ChangingFile file(path, bytes, c.small, c.large);
        for (int i = 0; i < LOADS; ++i) expectPrefixOutcome(runWithFile(path), path, bytes);
    }
}

}  // namespace
