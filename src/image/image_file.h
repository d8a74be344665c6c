// Loading the image file and deciding whether it is a sound BIOS image.
#pragma once

#include <cstdint>

#include "common/message_sink.h"
#include "image/image_layout.h"

// Reads the file into `buffer` (IMAGE_MAX_LENGTH bytes). Returns the number
// of bytes read, 0 for an empty file, or -1 after its own message. After a
// failed open or read, `*systemError` (when not null) gets the system's error
// number, else 0 (a file too big).
std::int32_t loadImageFile(MessageSink& messages, const char* path, std::uint8_t* buffer, int* systemError = nullptr);

// True when the bytes start with 0x55 0xAA.
bool hasRomSignature(const std::uint8_t* bytes);

// The value byte 6 must hold for the first `count` bytes to add up to 0
// modulo 256; it never depends on the current value of byte 6.
std::uint8_t checksumByteFor(const std::uint8_t* bytes, std::int32_t count);

// What the program's check finds in an image's first CHECKSUM_SPAN bytes.
enum ImageCheck {
    IMAGE_VALID,
    IMAGE_NOT_A_BIOS,     // no 0x55 0xAA signature
    IMAGE_BAD_CHECKSUM,   // the first CHECKSUM_SPAN bytes do not add up to 0
};
ImageCheck checkImage(const std::uint8_t* bytes);

// Checks the image read from `imagePath` and prints the failure naming
// that path. 1 when the image is valid, 0 otherwise.
int validateImage(MessageSink& messages, const std::uint8_t* image, const char* imagePath);
