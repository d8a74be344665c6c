// A file is written whole or not at all: the old file stays until the new
// one is complete, a size limit or a missing folder leaves nothing behind,
// and a device or a FIFO is never replaced.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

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

namespace {

// What the writer synced, in order, and what the file's name held then.
struct SyncCall {
    bool directory;
    off_t size;
    std::string underTheName;  // the contents under the file's own name at the time
};
std::vector<SyncCall> syncCalls;
std::string syncedPath;
int failingCall = -1;  // the call (0 the first) that fails with EIO

int recordingSync(int fd) {
    struct stat info {};
    fstat(fd, &info);
    syncCalls.push_back({S_ISDIR(info.st_mode), info.st_size, contentsOf(syncedPath)});
    if (static_cast<int>(syncCalls.size()) - 1 == failingCall) {
        errno = EIO;
        return -1;
    }
    return 0;
}

}  // namespace

// The new file is synced before it takes the name and the folder after, so
// that a power cut leaves the old file or the whole new one, never a name for
// bytes still in memory; a sync that fails fails the write.
TEST(WholeFile, SyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    const struct {
        const char* name;
        bool mustBeNew;
        int failingCall;
        files::WholeFileResult result;
        const char* reason;
        const char* left;  // under the name afterwards
    } cases[] = {
        {"replacing a file", false, -1, files::WholeFileResult::written, "", "new bytes"},
        {"a new file", true, -1, files::WholeFileResult::written, "", "new bytes"},
        {"the file's sync fails", false, 0, files::WholeFileResult::failed, "Input/output error", "old"},
        {"the folder's sync fails", false, 1, files::WholeFileResult::failed,
         "the folder could not be synced (Input/output error)", "new bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        syncedPath = dir + "/backup.rom";
        if (!c.mustBeNew) std::ofstream(syncedPath) << "old";
        syncCalls.clear();
        failingCall = c.failingCall;
        files::WholeFileMode how{0600, c.mustBeNew};
        how.sync = recordingSync;
        std::string reason;
        EXPECT_EQ(files::writeWholeFile(syncedPath, std::string_view("new bytes"), how, reason), c.result);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(contentsOf(syncedPath), c.left);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"backup.rom"}) << "no temporary file is left";
        // The file's sync sees all its bytes and the old contents still under
        // the name; the folder's sees the new contents there.
        const std::string before = c.mustBeNew ? "" : "old";
        ASSERT_EQ(syncCalls.size(), c.failingCall == 0 ? 1u : 2u);
        EXPECT_FALSE(syncCalls[0].directory);
        EXPECT_EQ(syncCalls[0].size, 9);
        EXPECT_EQ(syncCalls[0].underTheName, before);
        if (syncCalls.size() == 2) {
            EXPECT_TRUE(syncCalls[1].directory);
            EXPECT_EQ(syncCalls[1].underTheName, "new bytes");
        }
    }
}

// A temporary file that a killed run left behind is removed at the next
// write into its folder, if nothing could still be writing it: the writer's
// own naming, this user's regular file with one name, old, and its process
// gone. Everything else in the folder stays.
TEST(WholeFile, RemovesOnlyItsOwnStaleTemporaryFiles) {
    const std::string dir = makeTempDir();
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(getppid());
    const struct {
        std::string name;
        bool old;
        bool removed;
    } rows[] = {
        {".bios.rom.romsmith-" + dead + "-0.tmp", true, true},
        {".r.json.romsmith-" + dead + "-17.tmp", true, true},
        {".fresh.rom.romsmith-" + dead + "-0.tmp", false, false},  // it may be another machine's, being written
        {".live.rom.romsmith-" + alive + "-0.tmp", true, false},
        {".notes.romsmith-" + dead + ".tmp", true, false},  // not the writer's naming
        {".notes." + dead + "-0.tmp", true, false},
        {"bios.rom.romsmith-" + dead + "-0.tmp", true, false},
        {".linked.romsmith-" + dead + "-0.tmp", true, false},  // a second name: not a leftover
        {"linked", true, false},
    };
    for (const auto& row : rows) {
        if (row.name == "linked") {
            link((dir + "/.linked.romsmith-" + dead + "-0.tmp").c_str(), (dir + "/linked").c_str());
        } else {
            std::ofstream(dir + "/" + row.name) << "part";
        }
        if (row.old) {
            const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - files::STALE_TEMPORARY_SECONDS - 60, 0}};
            utimensat(AT_FDCWD, (dir + "/" + row.name).c_str(), times, 0);
        }
    }
    const std::string symlinked = ".link.romsmith-" + dead + "-0.tmp";
    symlink("/etc/hostname", (dir + "/" + symlinked).c_str());
    std::string reason;
    ASSERT_EQ(files::writeWholeFile(dir + "/new.rom", std::string_view("x"), {}, reason),
              files::WholeFileResult::written);
    std::vector<std::string> wanted{"new.rom", symlinked};
    for (const auto& row : rows) {
        if (!row.removed) wanted.push_back(row.name);
    }
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(namesIn(dir), wanted);
}

// Another user's leftover in a shared folder is never the writer's to remove.
TEST(WholeFile, KeepsAnotherUsersTemporaryFile) {
    if (geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
    const std::string dir = makeTempDir();
    const std::string name = ".bios.rom.romsmith-999999999-0.tmp";
    std::ofstream(dir + "/" + name) << "part";
    ASSERT_EQ(chown((dir + "/" + name).c_str(), 65534, 65534), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 2 * files::STALE_TEMPORARY_SECONDS, 0}};
    utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0);
    std::string reason;
    ASSERT_EQ(files::writeWholeFile(dir + "/new.rom", std::string_view("x"), {}, reason),
              files::WholeFileResult::written);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{name, "new.rom"}));
}
