// Images shorter than 32 KB: extended with the pad byte to 32 KB before they
// are personalised, so the EPROM's first 32 KB add up to 0 and the next run
// finds a valid BIOS whose board identity it keeps.
#include <gtest/gtest.h>

#include "expected_run.h"
#include "run_fixture.h"
#include "sim/bios_image.h"
#include "support/capture.h"

namespace {

// An image shorter than its own PCI ID fields: the signature, a version and
// the checksum over its 100 bytes.
std::vector<std::uint8_t> tinyImage() {
    std::vector<std::uint8_t> image(100, 0x90);
    image[0] = 0x55;
    image[1] = 0xAA;
    image[7] = 9;
    image[8] = 9;
    image[6] = 0;
    std::uint8_t sum = 0;
    for (std::uint8_t byte : image) sum = static_cast<std::uint8_t>(sum + byte);
    image[6] = static_cast<std::uint8_t>(-sum);
    return image;
}

std::vector<std::uint8_t> thousandBytes() {
    sim::BiosImageSpec spec;
    spec.length = 1000;
    spec.versionMinor = 3;
    spec.subsystemVendorId = 0x1111;
    spec.subsystemBoardId = 0x2222;
    spec.memoryClockMhz = 64;
    return sim::makeBiosImage(spec);
}

std::string versionLine(const std::vector<std::uint8_t>& bytes) {
    return std::to_string(bytes[7]) + "." + std::to_string(bytes[8]) + "\n";
}

TEST(ShortImage, ProgrammedTwiceKeepsTheBoardsIdentityAndAValidBios) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"1,000 bytes with other subsystem values", thousandBytes(), {}},
        {"the short sample, 30,000 bytes", sample("corvanta-ka-v1.1-short.rom"), {}},
        {"100 bytes, forced: its PCI ID fields lie beyond it", tinyImage(), {"-&"}},
    };
    const std::vector<std::uint8_t> board = defaultEprom();  // 7A7A/0001, 100 MHz
    ASSERT_TRUE(isValidBios(board));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = programPath(writeTempFile(std::string(c.image.begin(), c.image.end())));
        std::vector<std::string> arguments = c.options;
        arguments.push_back(path);
        std::vector<std::uint8_t> eprom = board;
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const std::vector<std::uint8_t> before = eprom;
            CardRun r = runOnCard(before, arguments);
            eprom = r.epromAfter;
            ASSERT_EQ(eprom.size(), 0x10000u);
            EXPECT_TRUE(isValidBios(eprom)) << "the first 32 KB do not add up to 0";
            EXPECT_TRUE(eprom == expectedEprom(c.image, before, PersonalOptions{}));
            for (std::size_t offset : {0x0Au, 0x34u, 0x35u, 0x36u, 0x37u}) {
                EXPECT_EQ(eprom[offset], board[offset]) << "the board's field at " << offset;
            }
            EXPECT_EQ(eprom[0x84], 0x7A);  // the card's PCI IDs, even where the image ends before them
            EXPECT_EQ(eprom[0x85], 0x7A);
            EXPECT_EQ(eprom[0x86], 0x42);
            EXPECT_EQ(eprom[0x87], 0x00);
            EXPECT_TRUE(std::equal(board.begin() + 0x8000, board.end(), eprom.begin() + 0x8000))
                << "the walk went past 32 KB";
            // The BIOS in place is found valid on both runs; the second
            // changes nothing.
            EXPECT_NE(r.run.out.find("Current BIOS version = " + versionLine(before)), std::string::npos) << r.run.out;
            const std::string marks = expectedMarks(before, eprom, 0x8000, false);
            EXPECT_EQ(marks.size(), 256u);
            EXPECT_NE(r.run.err.find(expectedWalk(marks) + "FINISHED\n"), std::string::npos) << r.run.err;
            EXPECT_EQ(r.run.exitStatus, 0) << "the EPROM holds the image";
            if (run == 2) {
                EXPECT_EQ(marks, std::string(256, '.'));
            }
        }
    }
}

}  // namespace
