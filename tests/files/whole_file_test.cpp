// A file is written whole or not at all: the old file stays until the new
// one is complete, a size limit or a missing folder leaves nothing behind,
// and a device or a FIFO is never replaced.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/whole_file.h"
#include "support/capture.h"
#include "support/child_process.h"

namespace {

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every name in the folder: no temporary file may be left.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(WholeFile, WritesReplacesOrKeepsTheFileAsAsked) {
    const std::string dir = makeTempDir();
    const std::string path = dir + "/out.bin";
    std::string reason;
    ASSERT_EQ(files::writeWholeFile(path, std::string_view("first"), {0600, true}, reason), files::WholeFileResult::written);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(files::writeWholeFile(path, std::string_view("second"), {0600, true}, reason),
              files::WholeFileResult::exists);
    EXPECT_EQ(contentsOf(path), "first") << "a new file never replaces one";
    EXPECT_EQ(files::writeWholeFile(path, std::string_view("third"), {}, reason), files::WholeFileResult::written);
    EXPECT_EQ(contentsOf(path), "third");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.bin"});
}

TEST(WholeFile, RefusesWhatIsNoPlaceForAFileAndLeavesNothing) {
    const std::string dir = makeTempDir();
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir + "/sub");
    const struct {
        std::string path;
        const char* reason;
    } rows[] = {
        {dir + "/none/out.bin", "No such file or directory"},
        {dir + "/sub", "it is a directory"},
        {dir + "/sub/", "it names a directory"},
        {dir + "/fifo", "it is a FIFO, not a regular file"},  // never opened: no wait for a reader
        {"/dev/null", "it is a device, not a regular file"},
    };
    for (const auto& row : rows) {
        std::string reason;
        EXPECT_EQ(files::writeWholeFile(row.path, std::string_view("x"), {}, reason), files::WholeFileResult::failed)
            << row.path;
        EXPECT_EQ(reason, row.reason) << row.path;
    }
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"fifo", "sub"}));
}

// Past `ulimit -f` a write fails with EFBIG instead of ending the process; the
// file that was there is kept whole and no part of the new one is left.
TEST(WholeFile, ASizeLimitFailsTheWriteAndKeepsTheOldFile) {
    const std::string dir = makeTempDir();
    const std::string path = dir + "/eprom.bin";
    std::ofstream(path) << "old contents";
    const ChildResult child = runInChild([&] {
        std::signal(SIGXFSZ, SIG_DFL);  // the writer itself must set it aside
        const rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string reason;
        const std::vector<std::uint8_t> eprom(65536, 0xA5);
        const files::WholeFileResult result = files::writeWholeFile(path, eprom, {}, reason);
        std::fprintf(stderr, "%s", reason.c_str());
        _exit(result == files::WholeFileResult::failed ? 7 : 8);  // no exit handler removes the test's folder
        return 0;
    });
    EXPECT_EQ(child.exitStatus, 7) << "the process must live on to clean up: " << child.err;
    EXPECT_EQ(child.err, "File too large");
    EXPECT_EQ(contentsOf(path), "old contents");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"eprom.bin"});
}
