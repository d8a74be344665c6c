// Byte access to the EPROM, bounded by what its bus reaches.
#include "eprom/rom_access.h"

#include <cstdio>

namespace {

// Whether [offset, offset + length) lies inside what the bus reaches. The end
// is formed in 64 bits so that a request running past 2^32 cannot wrap back in.
bool requestInsideBus(const EpromBus& bus, std::uint32_t offset, std::uint32_t length) {
    return std::uint64_t{offset} + length <= bus.size;
}

}  // namespace

std::uint32_t readRom(const EpromBus& bus, std::uint32_t offset, std::uint8_t* destination, std::uint32_t length) {
    if (!requestInsideBus(bus, offset, length)) {
        std::fputs("Attempt to read beyond the end of ROM\n", stderr);
        return 0;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        destination[i] = bus.readByte(bus.context, offset + i);
    }
    return length;
}

std::uint32_t writeRom(const EpromBus& bus, std::uint32_t offset, const std::uint8_t* source, std::uint32_t length) {
    if (!requestInsideBus(bus, offset, length)) {
        std::fputs("Attempt to write beyond the end of ROM\n", stderr);
        return 0;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        bus.writeByte(bus.context, offset + i, source[i]);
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
