// Loading image files: lengths at the limit, failures and their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "support/capture.h"

namespace {

// An overrun is noticed as far as this many bytes past the limit.
constexpr std::size_t GUARD_SIZE = 4096;
// Differs from the zeros the buffer starts with and from the 0x5A that fills the oversized files,
// so a stray byte of either kind shows.
constexpr std::uint8_t GUARD_BYTE = 0xCC;

// A buffer of IMAGE_MAX_LENGTH bytes followed by a guard region that a load
// must never touch.
struct GuardedBuffer {
    // Buffer and guard share one allocation, so a short overrun lands in memory the test owns and
    // can inspect.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(IMAGE_MAX_LENGTH + GUARD_SIZE, 0);
    GuardedBuffer() { std::memset(bytes.data() + IMAGE_MAX_LENGTH, GUARD_BYTE, GUARD_SIZE); }
    std::uint8_t* data() { return bytes.data(); }
    bool guardIntact() const {
        for (std::size_t i = IMAGE_MAX_LENGTH; i < bytes.size(); ++i) {
            if (bytes[i] != GUARD_BYTE) return false;
        }
        return true;
    }
};

// Adding i / 256 shifts each block of 256 bytes by one, since i * 7 alone repeats after 256. Byte
// 0 is 0 and byte 256 is 1, so a block loaded at the wrong place does not compare equal.
std::string patternBytes(std::size_t length) {
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

struct LoadResult {
    std::int32_t length;
    CapturedOutput output;
};

LoadResult load(const std::string& path, GuardedBuffer& buffer) {
    LoadResult r{0, {}};
    r.output = captureOutput([&] { r.length = loadImageFile(messagesOr(nullptr), path.c_str(), buffer.data()); });
    return r;
}

TEST(ImageLoad, LengthsUpToTheLimitLoadWholeAndSilently) {
    // An empty file is a valid load of length 0, distinct from the -1 of a failure. The others lie
    // around 1024, just past 2048, and at the limit and one below it.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024},
                               std::size_t{2049}, std::size_t{65535}, std::size_t{65536}}) {
        SCOPED_TRACE(length);
        std::string content = patternBytes(length);
        std::string path = writeTempFile(content);
        GuardedBuffer buffer;
        LoadResult r = load(path, buffer);
        EXPECT_EQ(r.length, static_cast<std::int32_t>(length));
        EXPECT_EQ(r.output.out, "");
        EXPECT_EQ(r.output.err, "");
        EXPECT_EQ(std::memcmp(buffer.data(), content.data(), length), 0);
        // At the full length this index would be the first guard byte, which holds 0xCC and not 0.
        if (length < static_cast<std::size_t>(IMAGE_MAX_LENGTH)) {
            EXPECT_EQ(buffer.data()[length], 0) << "bytes past a short file stay as they were";
        }
        EXPECT_TRUE(buffer.guardIntact());
    }
}

TEST(ImageLoad, FileOneByteOverTheLimitIsTooBigAndNothingPassesTheBuffer) {
    // One byte over the limit, then two sizes larger than buffer and guard together (65536 + 4096
    // = 69632).
    for (std::size_t length : {std::size_t{65537}, std::size_t{70000}, std::size_t{200000}}) {
        SCOPED_TRACE(length);
        std::string path = writeTempFile(std::string(length, '\x5A'));
        GuardedBuffer buffer;
        LoadResult r = load(path, buffer);
        EXPECT_EQ(r.length, -1);
        EXPECT_EQ(r.output.err, "File " + path + " too big.\n");
        EXPECT_EQ(r.output.out, "");
        EXPECT_TRUE(buffer.guardIntact());
    }
}

TEST(ImageLoad, UnopenablePathAndDirectoryFail) {
    GuardedBuffer buffer;
    // The directory is newly made, so the file cannot be in it. The space in the name checks that
    // the message gives the path whole.
    std::string missing = makeTempDir() + "/no such file.rom";
    LoadResult r = load(missing, buffer);
    EXPECT_EQ(r.length, -1);
    EXPECT_EQ(r.output.err, "Cannot open [" + missing + "]\n");

    // A directory is expected to open and fail only when read, as on Linux, hence a different
    // message from the missing file's.
    std::string directory = makeTempDir();
    r = load(directory, buffer);
    EXPECT_EQ(r.length, -1);
    EXPECT_EQ(r.output.err, "Read Error from " + directory + " file\n");
}

}  // namespace
