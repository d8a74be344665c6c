// Fuzzes the image loader and the image checks: the input is the image file.
// It is written to a memory file, loaded through its path with loadImageFile
// and checked with validateImage; the results are compared with what the
// file's bytes say, and the messages with the program's own.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_output.h"
#include "image/image_file.h"

namespace {

std::string memoryFilePath() {
    static int fd = memfd_create("romsmith-fuzz-image", 0);
    if (fd < 0) fuzzFinding("memfd_create failed");
    return "/proc/self/fd/" + std::to_string(fd);
}

void writeMemoryFile(const std::uint8_t* data, std::size_t size) {
    static int fd = -1;
    if (fd < 0) fd = ::open(memoryFilePath().c_str(), O_WRONLY);
    if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        fuzzFinding("cannot write the memory file");
    }
}

// The image as the buffer must hold it: the file's bytes, zero behind them.
bool expectedValid(const std::uint8_t* data, std::size_t size) {
    auto byteAt = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    if (byteAt(0) != 0x55 || byteAt(1) != 0xAA) return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(CHECKSUM_SPAN) && i < size; ++i) {
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    return sum == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = memoryFilePath();
    writeMemoryFile(data, size);
    // The image as a run's buffer holds it, zero at the start of the run.
    static std::uint8_t ImageBuffer[IMAGE_MAX_LENGTH];
    std::memset(ImageBuffer, 0, sizeof ImageBuffer);

    std::int32_t length = 0;
    int valid = 0;
    StreamText text = captureStreams([&] {
        length = loadImageFile(messagesOr(nullptr), path.c_str(), ImageBuffer);
        if (length > 0) valid = validateImage(messagesOr(nullptr), ImageBuffer, path.c_str());
    });
    requireProgramMessages(text);
    if (!text.out.empty()) fuzzFinding("the load or the checks wrote to standard output");

    if (size > static_cast<std::size_t>(IMAGE_MAX_LENGTH)) {
        if (length != -1 || text.err != "File " + path + " too big.\n") fuzzFinding("a file over 64 KB was not refused");
        return 0;
    }
    if (length != static_cast<std::int32_t>(size)) fuzzFinding("the length is not the file's size");
    if (size > 0 && std::memcmp(ImageBuffer, data, size) != 0) fuzzFinding("the buffer does not hold the file");
    static const std::uint8_t zeros[IMAGE_MAX_LENGTH] = {};
    if (std::memcmp(ImageBuffer + size, zeros, IMAGE_MAX_LENGTH - size) != 0) {
        fuzzFinding("a byte behind the file is not zero");
    }
    if (size == 0) {
        if (!text.err.empty()) fuzzFinding("an empty file printed a message");
        return 0;
    }
    if (valid != static_cast<int>(expectedValid(data, size))) fuzzFinding("validateImage disagrees with the bytes");
    if (valid != text.err.empty()) fuzzFinding("a verdict without its message, or a message without a verdict");

    // The checksum byte never depends on the current value of byte 6.
    std::uint8_t before = checksumByteFor(ImageBuffer, CHECKSUM_SPAN);
    ImageBuffer[IMAGE_CHECKSUM_OFFSET] = static_cast<std::uint8_t>(ImageBuffer[IMAGE_CHECKSUM_OFFSET] + 1);
    if (checksumByteFor(ImageBuffer, CHECKSUM_SPAN) != before) fuzzFinding("the checksum byte depends on byte 6");
    return 0;
}
