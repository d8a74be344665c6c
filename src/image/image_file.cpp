#include "image/image_file.h"

#include <cerrno>
#include <cstdio>

#include "common/message_sink.h"

std::int32_t loadImageFile(MessageSink& messages, const char* path, std::uint8_t* buffer, int* systemError) {
    int ignored = 0;
    int& error = systemError != nullptr ? *systemError : ignored;
    error = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = errno;
        messages.err("Cannot open [%s]\n", path);
        return -1;
    }
    // Once the buffer is full, a further byte goes to this scratch byte: it is
    // only there to learn that the file is too big.
    std::uint8_t excess = 0;
    std::int32_t total = 0;
    do {
        std::int32_t room = IMAGE_MAX_LENGTH - total;
        std::uint8_t* target = room > 0 ? buffer + total : &excess;
        std::size_t wanted = room > 0 ? static_cast<std::size_t>(room < IMAGE_READ_CHUNK ? room : IMAGE_READ_CHUNK) : 1;
        total += static_cast<std::int32_t>(std::fread(target, 1, wanted, file));
        if (std::ferror(file)) {
            error = errno;
            messages.err("Read Error from %s file\n", path);
            total = -1;
        }
        if (total > IMAGE_MAX_LENGTH) {
            messages.err("File %s too big.\n", path);
            total = -1;
        }
    } while (!std::feof(file) && total > 0);
    std::fclose(file);
    return total;
}

bool hasRomSignature(const std::uint8_t* bytes) {
    return bytes[IMAGE_SIGNATURE_OFFSET] == IMAGE_SIGNATURE_FIRST &&
           bytes[IMAGE_SIGNATURE_OFFSET + 1] == IMAGE_SIGNATURE_SECOND;
}

std::uint8_t checksumByteFor(const std::uint8_t* bytes, std::int32_t count) {
    std::uint8_t sum = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    // The sum includes byte 6 when count is above 6, so the subtraction leaves minus the sum of
    // the other bytes. With byte 6 at 0x10 and a sum of 0x30 the result is 0xE0; storing it makes
    // the sum 0x100, which is 0 modulo 256.
    return static_cast<std::uint8_t>(bytes[IMAGE_CHECKSUM_OFFSET] - sum);
}

ImageCheck checkImage(const std::uint8_t* bytes) {
    // The signature is tested first so that an unrelated file is reported as no BIOS rather than
    // as a corrupt one.
    if (!hasRomSignature(bytes)) {
        return IMAGE_NOT_A_BIOS;
    }
    if (checksumByteFor(bytes, CHECKSUM_SPAN) != bytes[IMAGE_CHECKSUM_OFFSET]) {
        return IMAGE_BAD_CHECKSUM;
    }
    return IMAGE_VALID;
}

int validateImage(MessageSink& messages, const std::uint8_t* image, const char* imagePath) {
    switch (checkImage(image)) {
        case IMAGE_NOT_A_BIOS:
            messages.err("Error: '%s' is not a BIOS image file.\n", imagePath);
            return 0;
        case IMAGE_BAD_CHECKSUM:
            messages.err("Error: '%s' is a corrupt BIOS image file.\n", imagePath);
            return 0;
        case IMAGE_VALID:
            break;
    }
    return 1;
}
