// File names the program must carry byte for byte: spaces, non-ASCII bytes,
// printf directives, a line break, and paths of 4,000 characters and more.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "run_with_file.h"
#include "support/capture.h"

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A directory from `root` (made here) whose path is exactly `length` characters long,
// made of components of at most 200 characters.
std::string directoryOfLength(std::string root, std::size_t length) {
    EXPECT_EQ(::mkdir(root.c_str(), 0700), 0);
    while (root.size() < length) {
        std::size_t component = std::min<std::size_t>(200, length - root.size() - 1);
        if (component == 0) {  // a lone '/' left over: lengthen the last component instead
            root.pop_back();
            component = 2;
        }
        // Appended in two steps: "/" + std::string(...) inserts at the front of
        // the temporary, where GCC 12 at -O3 warns of an overlap (-Wrestrict) that cannot happen.
        root += '/';
        root.append(component, 'd');
        EXPECT_EQ(::mkdir(root.c_str(), 0700), 0) << root.size();
    }
    return root;
}

void expectNameCarried(const std::string& path) {
    writeFile(path, validImage(1536));
    FileRun accepted = runWithFile(path);
    EXPECT_EQ(accepted.err, "Reading file '" + path + "'\nFINISHED\n");
    EXPECT_EQ(accepted.cardLengths, std::vector<std::int32_t>{1536});

    writeFile(path, corruptImage(1536));
    FileRun refused = runWithFile(path, {"-v2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Reading file '" + path + "'\nRead 1536 bytes\nError: '" + path +
                               "' is a corrupt BIOS image file.\nFINISHED\n");
    EXPECT_TRUE(refused.cardLengths.empty());
}

class AwkwardFileName : public InTempDirectory {};

TEST_F(AwkwardFileName, IsPrintedAndOpenedByteForByte) {
    const std::string names[] = {
        "a file with spaces.rom",
        " leading and trailing blanks ",
        "Grafikkarte-\xC3\xBC\xC3\x9F-\xE6\x98\xBE\xE5\x8D\xA1.rom",  // UTF-8
        "\xFF\xFE\x80 not UTF-8 \xC0.rom",
        "100%s%n%d%x%%.rom",  // must be printed as text, never used as a format
        "line\nbreak.rom",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        expectNameCarried(name);
    }
}

TEST_F(AwkwardFileName, PathOf4000Characters) {
    std::string directory = directoryOfLength("long", 4000 - 9);
    std::string path = directory + "/card.rom";
    ASSERT_EQ(path.size(), 4000u);
    expectNameCarried(path);

    std::string missing = directory + "/none.rom";
    EXPECT_EQ(runWithFile(missing).err,
              errorStreamFor(missing, "Cannot open [%s]\nromsmith: cannot read '%s': No such file or directory\n"));
}

TEST_F(AwkwardFileName, PathBeyondTheSystemLimit) {
    std::string path = std::string(5000, 'p');
    FileRun run = runWithFile(path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, errorStreamFor(path, "Cannot open [%s]\nromsmith: cannot read '%s': File name too long\n"));
}

}  // namespace
