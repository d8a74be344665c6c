// Byte access to the EPROM, bounded by what its bus reaches.
#include "eprom/rom_access.h"

#include <cstdio>

#include "common/message_sink.h"

namespace {

// Whether [offset, offset + length) lies inside what the bus reaches. The end
// is formed in 64 bits so that a request running past 2^32 cannot wrap back in.
bool requestInsideBus(const EpromBus& bus, std::uint32_t offset, std::uint32_t length) {
    return std::uint64_t{offset} + length <= bus.size;
}

}  // namespace

std::uint32_t readRom(const EpromBus& bus, std::uint32_t offset, std::uint8_t* destination, std::uint32_t length) {
    if (!requestInsideBus(bus, offset, length)) {
        messagesOf(bus).errText("Attempt to read beyond the end of ROM\n");
        return 0;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        destination[i] = bus.readByte(bus.context, offset + i);
    }
    return length;
}

std::uint32_t writeRom(const EpromBus& bus, std::uint32_t offset, const std::uint8_t* source, std::uint32_t length) {
    if (!requestInsideBus(bus, offset, length)) {
        messagesOf(bus).errText("Attempt to write beyond the end of ROM\n");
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

int romBytesOnlyClearBits(const std::uint8_t* wanted, const std::uint8_t* now, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((wanted[i] & now[i]) != wanted[i]) {
            return 0;
        }
    }
    return 1;
}

std::int32_t dumpRom(const EpromBus& bus, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        // A byte past the dump buffer lies past any window too, so its read is
        // refused with its message; it is aimed at a spare byte all the same,
        // so that no pointer is ever formed beyond the buffer.
        std::uint8_t spare = 0;
        std::uint8_t* target = static_cast<std::uint32_t>(i) < DUMP_BUFFER_SIZE ? &DumpBuffer[i] : &spare;
        readRom(bus, static_cast<std::uint32_t>(i), target, 1);
    }
    messagesOf(bus).errText("\n");
    return count;
}
