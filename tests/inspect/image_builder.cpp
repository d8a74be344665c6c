/*
 * Builds BIOS images in memory for the inspector's tests. A pattern fills the whole length, the
 * header fields go over it where they fit, and the checksums come last because they make up for
 * all the bytes before them. A test that patches an image afterwards has to fix its checksum
 * again.
 */
#include "image_builder.h"
#include "support/file_contents.h"

#include <fstream>

namespace {

// Low byte first, the order in which the header's words are read.
void putWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t value) {
    b[at] = static_cast<std::uint8_t>(value & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Stops at the end of the bytes, so a count of 32768 also serves shorter images.
std::uint8_t byteSum(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

void fixProgramChecksum(std::vector<std::uint8_t>& image) {
    // Cleared first so the old value does not count. If the rest then adds up to 0x30, the byte
    // becomes 0xD0 and the total wraps to 0.
    image[6] = 0;
    image[6] = static_cast<std::uint8_t>(-byteSum(image, 32768));
}

std::vector<std::uint8_t> buildImage(const ImageSpec& spec) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(spec.length));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    auto fits = [&](std::size_t at, std::size_t size) { return at + size <= b.size(); };
    if (fits(0, 3)) {
        b[0] = 0x55;
        b[1] = 0xAA;
        // Counted in blocks of 512 bytes with any remainder dropped: 32768 gives 64.
        b[2] = static_cast<std::uint8_t>(spec.length / 512);
    }
    // Images shorter than 0x98 bytes get none of these fields and keep the pattern there.
    if (fits(0x80, 0x18)) {
        const std::size_t p = spec.pcirPointer;
        // Written even if the structure does not fit where it points, so a spec can ask for a
        // pointer that leads nowhere.
        putWord(b, 0x18, spec.pcirPointer);
        if (fits(p, 0x18)) {
            b[p] = 'P';
            b[p + 1] = 'C';
            b[p + 2] = 'I';
            b[p + 3] = 'R';
            putWord(b, p + 4, spec.pciVendorId);
            putWord(b, p + 6, spec.pciDeviceId);
            putWord(b, p + 8, 0);
            putWord(b, p + 0x0A, 0x18);
            b[p + 0x0C] = 0;
            b[p + 0x0D] = static_cast<std::uint8_t>(spec.classCode);
            b[p + 0x0E] = static_cast<std::uint8_t>(spec.classCode >> 8);
            b[p + 0x0F] = static_cast<std::uint8_t>(spec.classCode >> 16);
            putWord(b, p + 0x10, static_cast<std::uint16_t>(spec.length / 512));
            putWord(b, p + 0x12, 1);
            b[p + 0x14] = spec.codeType;
            b[p + 0x15] = spec.indicator;
            putWord(b, p + 0x16, 0);
        }
        // The program's fixed fields, where a structure at 0x80 has them too.
        putWord(b, 0x84, spec.pciVendorId);
        // These fixed fields come after the structure and win where a different pointer makes the
        // two overlap.
        putWord(b, 0x86, spec.pciDeviceId);
        b[7] = spec.versionMajor;
        b[8] = spec.versionMinor;
        b[0x0A] = spec.memoryClock;
        putWord(b, 0x34, spec.subsystemVendorId);
        putWord(b, 0x36, spec.subsystemBoardId);
    }
    if (fits(0, 7)) fixProgramChecksum(b);
    // Beyond 32 KB the program's checksum does not reach; the last byte of the
    // declared length makes the PCI rule hold as well.
    const std::size_t declared = static_cast<std::size_t>(spec.length / 512) * 512;
    // The balancing byte then lies beyond the first 32 KB, at 65535 for a 64 KB image, so the
    // program's checksum stays right.
    if (declared > 32768) {
        b[declared - 1] = 0;
        b[declared - 1] = static_cast<std::uint8_t>(-byteSum(b, declared));
    }
    return b;
}

std::string asText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Replaces a file already there. A path that cannot be opened gives false.
bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
