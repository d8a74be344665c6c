// Paths are checked for what they are without blocking: an input must be a
// regular file, an output a free name or a regular file in a folder that can
// be written, and no two of a run's files may be one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/path_checks.h"
#include "support/capture.h"

// Each row pairs a path with the exact problem text expected; an empty text means that the file
// must open.
TEST(PathChecks, AnInputThatIsNoRegularFileIsRefusedAtOnce) {
    const std::string dir = makeTempDir();
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);  // no writer: opening it for reading would wait
    // The unnamed stream is closed at the end of the statement, so the data is in the file before
    // it is opened below.
    std::ofstream(dir + "/plain") << "data";
    const struct {
        std::string path;
        const char* problem;
    } rows[] = {
        {dir + "/fifo", "it is a FIFO, not a regular file"},
        {dir, "it is a directory"},
        {"/dev/zero", "it is a device, not a regular file"},
        {dir + "/missing", "No such file or directory"},
        {dir + "/plain", ""},
    };
    for (const auto& row : rows) {
        // Made anew for each row, so a problem left by an earlier row cannot show up in a later
        // one.
        std::string problem;
        const int fd = files::openRegularFile(row.path, problem);
        EXPECT_EQ(problem, row.problem) << row.path;
        // The descriptor and the text must agree: a usable descriptor exactly when there is no
        // problem.
        EXPECT_EQ(fd >= 0, std::string(row.problem).empty()) << row.path;
        if (fd >= 0) {
            char byte;
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
            EXPECT_EQ(read(fd, &byte, 1), 1);
            close(fd);
        }
    }
}

TEST(PathChecks, AnOutputIsAFreeNameOrARegularFileInAWritableFolder) {
    const std::string dir = makeTempDir();
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::ofstream(dir + "/plain") << "data";
    std::filesystem::create_directory(dir + "/locked");
    // Mode 0500 lets the owner look names up in the folder but not add any, so the refusal comes
    // from the missing write permission alone.
    chmod((dir + "/locked").c_str(), 0500);
    symlink((dir + "/fifo").c_str(), (dir + "/to-fifo").c_str());
    // Root is not held back by folder modes, so the "locked" row expects success when the tests
    // run as root.
    const bool root = geteuid() == 0;
    const struct {
        std::string path;
        bool mustBeNew;
        std::string problem;
    } rows[] = {
        {dir + "/new.json", false, ""},
        {dir + "/plain", false, ""},
        {dir + "/plain", true, "it exists already"},
        {dir + "/fifo", false, "it is a FIFO, not a regular file"},
        {dir + "/to-fifo", false, "it is a FIFO, not a regular file"},
        {dir, false, "it is a directory"},
        {"/dev/null", false, "it is a device, not a regular file"},
        {dir + "/none/x", false, "No such file or directory"},
        {dir + "/plain/x", false, "Not a directory"},
        {dir + "/locked/x", false, root ? "" : "Permission denied"},
    };
    // The same plain file passes or fails by mustBeNew alone, and the link to the FIFO is judged
    // by what it points to.
    for (const auto& row : rows) {
        EXPECT_EQ(files::outputProblem(row.path, row.mustBeNew), row.problem) << row.path;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/new.json")) << "nothing is created";
    EXPECT_EQ(files::outputFolderProblem(dir + "/twin"), "");
    EXPECT_EQ(files::outputFolderProblem(dir + "/plain"), "Not a directory");
    // A folder differs from a file here: "none/x" was refused above for want of its parent, while
    // "none/twin" is accepted.
    EXPECT_EQ(files::outputFolderProblem(dir + "/none/twin"), "") << "made with its parent";
    EXPECT_EQ(files::outputFolderProblem(dir + "/plain/twin"), "Not a directory");
}

TEST(PathChecks, TwoNamesOfOneFileAreOneFile) {
    const std::string dir = makeTempDir();
    std::ofstream(dir + "/dump.rom") << "x";
    // The hard link is a second entry for the same inode and the symbolic link has to be followed
    // to reach it; both must count as the one file.
    link((dir + "/dump.rom").c_str(), (dir + "/hard.rom").c_str());
    symlink((dir + "/dump.rom").c_str(), (dir + "/soft.rom").c_str());
    EXPECT_TRUE(files::sameFile(dir + "/dump.rom", dir + "/hard.rom"));
    EXPECT_TRUE(files::sameFile(dir + "/dump.rom", dir + "/soft.rom"));
    // Neither name exists yet, so there is no inode to compare; the detour through ".." and "."
    // has to be resolved to see that both lead to the same place.
    EXPECT_TRUE(files::sameFile(dir + "/new.json", dir + "/../" + std::filesystem::path(dir).filename().string() +
                                                       "/./new.json"))
        << "two names of one file not yet written";
    EXPECT_FALSE(files::sameFile(dir + "/dump.rom", dir + "/new.json"));

    const std::string eprom = dir + "/dump.rom";
    // Inputs come first, outputs second. The clash is found through the hard link, yet the message
    // shows the path as it was given for --report.
    EXPECT_EQ(files::sharedPathProblem({{"--eprom", eprom}}, {{"--trace", dir + "/t"}, {"--report", dir + "/hard.rom"}}),
              "--report names the same file as --eprom (" + dir + "/hard.rom); name another file");
    // Two outputs may not meet either, even when the file does not exist yet; the later option is
    // the one complained about.
    EXPECT_EQ(files::sharedPathProblem({}, {{"--trace", dir + "/t"}, {"--report", dir + "/t"}}),
              "--report names the same file as --trace (" + dir + "/t); name another file");
    // The third member names the input option whose file this output may share; the same pair
    // without it would be a clash.
    EXPECT_EQ(files::sharedPathProblem({{"--eprom", eprom}}, {{"--save-eprom", eprom, "--eprom"}}), "")
        << "an output may write its own input anew";
    // An option that was not given has an empty path. --machine and --report are both empty here
    // and must not be taken for one file.
    EXPECT_EQ(files::sharedPathProblem({{"--eprom", eprom}, {"--machine", ""}},
                                       {{"--trace", dir + "/t"}, {"--report", ""}, {"--save-eprom", dir + "/s"}}),
              "");
}
