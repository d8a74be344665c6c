// Byte access to the EPROM window, bounded by what is mapped of it.
#include "eprom/rom_access.h"

#include <cstdio>

#include "platform/host.h"

namespace {

// Whether [offset, offset + length) lies inside the mapped window. The end is
// formed in 64 bits so that a request running past 2^32 cannot wrap back in.
bool requestInsideWindow(const DeviceRecord* record, std::uint32_t offset, std::uint32_t length) {
    return std::uint64_t{offset} + length <= record->epromRegion.mappedSize;
}

}  // namespace

std::uint32_t readRom(DeviceRecord* record, std::uint32_t offset, std::uint8_t* destination,
                      std::uint32_t length) {
    if (!requestInsideWindow(record, offset, length)) {
        std::fputs("Attempt to read beyond the end of ROM\n", stderr);
        return 0;
    }
    const std::uintptr_t window = record->epromRegion.linearAddress + offset;
    for (std::uint32_t i = 0; i < length; ++i) {
        destination[i] = hostRead8(window + i);
    }
    return length;
}

std::uint32_t writeRom(DeviceRecord* record, std::uint32_t offset, const std::uint8_t* source,
                       std::uint32_t length) {
    if (!requestInsideWindow(record, offset, length)) {
        std::fputs("Attempt to write beyond the end of ROM\n", stderr);
        return 0;
    }
    const std::uintptr_t window = record->epromRegion.linearAddress + offset;
    const std::uintptr_t aperture = record->memory1.linearAddress;
    for (std::uint32_t i = 0; i < length; ++i) {
        hostWrite8(window + i, source[i]);
        if (aperture != 0) {
            // A read from the card does not pass the writes posted to it, so
            // this one makes the store complete before the next is issued.
            (void)hostRead8(aperture);
        }
    }
    return length;
}

int romBytesDiffer(const std::uint8_t* first, const std::uint8_t* second, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (first[i] != second[i]) {
            return 1;
        }
    }
    return 0;
}

std::int32_t dumpRom(DeviceRecord* record, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        // A byte past the dump buffer lies past any window too, so its read is
        // refused with its message; it is aimed at a spare byte all the same,
        // so that no pointer is ever formed beyond the buffer.
        std::uint8_t spare = 0;
        std::uint8_t* target = static_cast<std::uint32_t>(i) < DUMP_BUFFER_SIZE ? &DumpBuffer[i] : &spare;
        readRom(record, static_cast<std::uint32_t>(i), target, 1);
    }
    std::fputs("\n", stderr);
    return count;
}
