// The boot disk's runtime on the host: formatted text against the C
// library's own, the streams' buffering, the embedded file, the heap arena
// and strtol.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bootdisk/runtime/embedded_file.h"
#include "bootdisk/runtime/format.h"
#include "bootdisk/runtime/heap_arena.h"
#include "bootdisk/runtime/number_text.h"
#include "bootdisk/runtime/output_stream.h"

namespace {

// Both formatters with the same arguments, into a buffer of `size`.
void expectSameAsLibc(std::size_t size, const char* format, ...) {
    char ours[256], theirs[256];
    std::va_list args, copy;
    va_start(args, format);
    // A va_list is spent once a function has read from it, so the copy is taken before the first
    // formatter runs.
    va_copy(copy, args);
    const int ourLength = bootrt::formatText(ours, size, format, args);
    const int theirLength = std::vsnprintf(theirs, size, format, copy);
    va_end(copy);
    va_end(args);
    EXPECT_EQ(ourLength, theirLength) << format;
    // With size 0 neither formatter may write, so the buffers hold nothing to compare; only the
    // lengths count.
    if (size > 0) {
        EXPECT_STREQ(ours, theirs) << format;
    }
}

TEST(BootRuntimeFormat, WritesWhatTheCLibraryWrites) {
    const std::size_t full = 256;
    expectSameAsLibc(full, "plain text, no conversion");
    expectSameAsLibc(full, "%d %d %d %i", 0, -1, INT_MAX, INT_MIN);
    expectSameAsLibc(full, "%u %x %X %o", 4000000000u, 0xbeefu, 0xbeefu, 8u);
    expectSameAsLibc(full, "[%02x] [%04X] [%08X] [%2x]", 5u, 0x7au, 0xdeadbeefu, 0x123u);
    // Sign, padding and precision interact here: %05d of -42 puts the zeros after the sign, -0042,
    // while %8.3d of -5 gives -005 with four spaces before it.
    expectSameAsLibc(full, "[%5d] [%-5d] [%05d] [%+d] [% d] [%.3d] [%8.3d] [%-+6d]", 42, 42, -42, 7, 7, 5, -5, 9);
    expectSameAsLibc(full, "%ld %lu %lld %llu %lx", -123456789L, 123456789UL, LLONG_MIN, ULLONG_MAX, 0xabcdefUL);
    // The first two arguments arrive as int and must be narrowed: 300 becomes 44 as unsigned char
    // and 70000 becomes 4464 as short.
    expectSameAsLibc(full, "%hhu %hd %zu", 300, 70000, static_cast<std::size_t>(12345));
    expectSameAsLibc(full, "[%s] [%10s] [%-10s] [%.3s] [%*s] [%-*.*s]", "text", "right", "left", "truncated", 6, "w",
                     7, 2, "precision");
    expectSameAsLibc(full, "%c%c%c %5c %-3c|", 'a', 'b', 'c', 'x', 'y');
    expectSameAsLibc(full, "%#x %#o %#X %#x", 255u, 8u, 255u, 0u);
    expectSameAsLibc(full, "100%% %.0d|%.0x|", 0, 0u);
    // The C standard leaves the form of %p to the library, so this holds the formatter to the
    // host's form.
    expectSameAsLibc(full, "%p %p", reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0xdeadbeef));
}

TEST(BootRuntimeFormat, CutsTheTextToTheBufferAndStillCountsIt) {
    // Only "Reading" and its closing zero fit in 8 bytes, yet the returned length is the full 25.
    expectSameAsLibc(8, "Reading file '%s'\n", "image.bin");
    expectSameAsLibc(1, "%d", 12345);
    expectSameAsLibc(0, "%s", "nothing written");
    expectSameAsLibc(5, "abcd");
}

// The sink is a plain function and can carry no state, so what it receives collects here; each
// stream test clears it first.
std::string sunk;
void sink(const char* bytes, std::size_t count) {
    sunk.append(bytes, count);
    sunk += '|';  // where each write to the console ended
}

TEST(BootRuntimeStream, KeepsLinesUntilTheirNewlineAndWritesErrorsAtOnce) {
    sunk.clear();
    static bootrt::OutputStream out{sink, bootrt::Buffering::line, 0, {}};
    static bootrt::OutputStream err{sink, bootrt::Buffering::none, 0, {}};
    bootrt::streamWrite(out, "Updating BIOS", 13);
    bootrt::streamWrite(err, "O", 1);
    // The newline sends out all held text up to and including it in one write; "next" stays held.
    // The O stands first because the unbuffered stream did not wait.
    bootrt::streamWrite(out, " done\nnext", 10);
    EXPECT_EQ(sunk, "O|Updating BIOS done\n|");
    bootrt::streamFlush(out);
    EXPECT_EQ(sunk, "O|Updating BIOS done\n|next|");
    bootrt::streamFlush(out);  // nothing held: nothing written
    EXPECT_EQ(sunk, "O|Updating BIOS done\n|next|");
}

TEST(BootRuntimeStream, AFullBufferGoesOutWholeAndAModeChangeFlushes) {
    sunk.clear();
    static bootrt::OutputStream out{sink, bootrt::Buffering::full, 0, {}};
    const std::string long_text(bootrt::STREAM_BUFFER_SIZE + 3, 'x');
    bootrt::streamWrite(out, "a\n", 2);
    EXPECT_EQ(sunk, "");
    // With two bytes held, the buffer takes STREAM_BUFFER_SIZE - 2 of the x's and goes out; the
    // remaining 5 stay held until the mode change writes them.
    bootrt::streamWrite(out, long_text.data(), long_text.size());
    EXPECT_EQ(sunk.size(), bootrt::STREAM_BUFFER_SIZE + 1);  // one buffer and its mark
    bootrt::streamSetBuffering(out, bootrt::Buffering::none);
    EXPECT_EQ(sunk, "a\n" + std::string(bootrt::STREAM_BUFFER_SIZE - 2, 'x') + "|xxxxx|");
}

TEST(BootRuntimeFile, OnlyTheEmbeddedNameOpensAndAShortReadMarksTheEnd) {
    const std::uint8_t bytes[5] = {0x55, 0xAA, 1, 2, 3};
    const bootrt::EmbeddedFile file{"image.bin", bytes, sizeof bytes};
    bootrt::installEmbeddedFile(&file);
    bootrt::FileReader reader{};
    EXPECT_FALSE(bootrt::openEmbeddedFile("image.bi", reader));
    EXPECT_FALSE(bootrt::openEmbeddedFile("/image.bin", reader));
    EXPECT_FALSE(bootrt::embeddedFileExists("image.bin2"));
    ASSERT_TRUE(bootrt::openEmbeddedFile("image.bin", reader));
    std::uint8_t into[8] = {};
    EXPECT_EQ(bootrt::readEmbeddedFile(reader, into, 2), 2u);
    EXPECT_FALSE(reader.atEnd);
    // These 3 bytes are the last of 5, but the end is marked only by a read that falls short, as
    // with feof.
    EXPECT_EQ(bootrt::readEmbeddedFile(reader, into, 3), 3u);
    EXPECT_FALSE(reader.atEnd) << "a read that got all it asked for is no end";
    EXPECT_EQ(bootrt::readEmbeddedFile(reader, into, 1), 0u);
    EXPECT_TRUE(reader.atEnd);
    // The file and its bytes are locals of this test, so they are uninstalled before it ends.
    bootrt::installEmbeddedFile(nullptr);
    EXPECT_FALSE(bootrt::embeddedFileExists("image.bin"));
}

TEST(BootRuntimeHeap, AlignsBlocksRefusesWhatDoesNotFitAndGivesFreedBlocksOutAgain) {
    alignas(16) static std::uint8_t area[256];
    bootrt::HeapArena arena{area, sizeof area, 0, nullptr};
    void* first = bootrt::arenaAllocate(arena, 100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
    void* second = bootrt::arenaAllocate(arena, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(bootrt::arenaAllocate(arena, 200), nullptr);
    EXPECT_EQ(bootrt::arenaAllocate(arena, SIZE_MAX), nullptr) << "a size that wraps when rounded";
    bootrt::arenaFree(arena, first);  // not the last: onto the free list
    // Rounded to 16, the two blocks take 128 bytes, and the other 128 would hold 120; the refusal
    // counts on the arena's bookkeeping taking space in the area too.
    EXPECT_EQ(bootrt::arenaAllocate(arena, 120), nullptr) << "a freed block too small, and no room after";
    EXPECT_EQ(bootrt::arenaAllocate(arena, 50), first) << "a freed block that holds the request";
    bootrt::arenaFree(arena, second);  // the last: back to the area
    // A larger block at the same address shows that the end of the used area moved back when
    // second was freed.
    void* third = bootrt::arenaAllocate(arena, 64);
    EXPECT_EQ(third, second);
    bootrt::arenaFree(arena, nullptr);
    bootrt::arenaFree(arena, first);
    bootrt::arenaFree(arena, third);
    // Freed and allocated again and again, as a string's buffer is: the
    // area does not run out.
    for (int i = 0; i < 1000; ++i) {
        // Without reuse, 48 bytes a round would exhaust the 256 in the sixth round. Each round
        // frees a while b is still in use, then b.
        void* a = bootrt::arenaAllocate(arena, 40);
        void* b = bootrt::arenaAllocate(arena, 8);
        ASSERT_NE(a, nullptr) << i;
        ASSERT_NE(b, nullptr) << i;
        bootrt::arenaFree(arena, a);
        bootrt::arenaFree(arena, b);
    }
}

TEST(BootRuntimeNumber, ReadsNumbersAsStrtolDoes) {
    // "0x" and "0xg" have a prefix without digits, so only the 0 is read and the end points at the
    // x. "010" is octal 8 in base 0.
    for (const char* text : {"0", "42", "-42", "  +17x", "0x7A7A", "0X1f", "010", "0x", "0xg", "-0x10", "",
                             "abc", "9223372036854775807", "9223372036854775808", "-9223372036854775809",
                             "99999999999999999999999", "\t\n 12"}) {
        char* ourEnd = nullptr;
        char* theirEnd = nullptr;
        bool overflow = false;
        // strtol sets errno on overflow but never clears it, so an earlier row's ERANGE would
        // otherwise show here.
        errno = 0;
        const long theirs = std::strtol(text, &theirEnd, 0);
        const bool theirOverflow = errno == ERANGE;
        EXPECT_EQ(bootrt::textToLong(text, &ourEnd, 0, &overflow), theirs) << text;
        EXPECT_EQ(ourEnd - text, theirEnd - text) << text;
        EXPECT_EQ(overflow, theirOverflow) << text;
    }
    char* end = nullptr;
    bool overflow = false;
    EXPECT_EQ(bootrt::textToLong("ff", &end, 16, &overflow), 255);
    EXPECT_EQ(bootrt::textToLong("777", &end, 8, &overflow), 511);
}

}  // namespace
