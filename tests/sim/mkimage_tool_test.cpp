// romsmith-mkimage as a user runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "image/image_file.h"
#include "sim/bios_image.h"
#include "support/capture.h"

namespace {

int run(const std::string& arguments) {
    // The shell splits the arguments at spaces and both output streams are thrown away, so a test
    // sees only the exit status.
    const std::string command = std::string(ROMSMITH_MKIMAGE) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, which must be unpacked to get the exit code. A run that
    // did not exit normally gives -1, which matches no expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(MkimageTool, WritesTheGeneratorsImage) {
    const std::string path = makeTempDir() + "/card.rom";
    ASSERT_EQ(run("--length 0x4000 --version 2.7 --vendor 0x1B6E --device 0x7A42 --subsystem-board 9 "
                  "--memory-clock 120 -o " + path),
              0);
    sim::BiosImageSpec spec;
    spec.length = 0x4000;
    spec.versionMajor = 2;
    spec.versionMinor = 7;
    spec.vendorId = 0x1B6E;
    spec.deviceId = 0x7A42;
    spec.subsystemBoardId = 9;
    spec.memoryClockMhz = 120;
    const std::vector<std::uint8_t> image = contents(path);
    EXPECT_EQ(image, sim::makeBiosImage(spec));
    EXPECT_EQ(checksumByteFor(image.data(), 0x4000), image[6]);
}

TEST(MkimageTool, MakesABadChecksumOnRequest) {
    const std::string path = makeTempDir() + "/bad.rom";
    ASSERT_EQ(run("--bad-checksum -o " + path), 0);
    const std::vector<std::uint8_t> image = contents(path);
    // Without --length the image is 32 KB. The size is asserted because the next line reads 0x8000
    // bytes from the vector.
    ASSERT_EQ(image.size(), 0x8000u);
    EXPECT_NE(checksumByteFor(image.data(), 0x8000), image[6]);
}

TEST(MkimageTool, RefusesBadArguments) {
    const std::string dir = makeTempDir();
    // Status 2 stands for a bad command line, 1 for an output that cannot be written. 0x10000
    // below is one more than a 16-bit vendor ID can hold.
    EXPECT_EQ(run("--length 100 -o " + dir + "/a.rom"), 2);
    EXPECT_EQ(run("--version 1 -o " + dir + "/a.rom"), 2);
    EXPECT_EQ(run("--vendor 0x10000 -o " + dir + "/a.rom"), 2);
    EXPECT_EQ(run("--colour red -o " + dir + "/a.rom"), 2);
    EXPECT_EQ(run("--length"), 2);
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("-o /nonexistent/dir/a.rom"), 1);
    EXPECT_EQ(run("--help"), 0);
}
