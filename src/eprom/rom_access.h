// Bounded byte access to the EPROM over its bus.
#pragma once

#include <cstdint>

#include "eprom/eprom_bus.h"

constexpr std::uint32_t DUMP_BUFFER_SIZE = 0x10000;
extern std::uint8_t DumpBuffer[DUMP_BUFFER_SIZE];

// The number of bytes copied or stored: `length`, or 0 when the request does
// not lie inside the bus's size (then nothing is touched).
std::uint32_t readRom(const EpromBus& bus, std::uint32_t offset, std::uint8_t* destination, std::uint32_t length);
std::uint32_t writeRom(const EpromBus& bus, std::uint32_t offset, const std::uint8_t* source, std::uint32_t length);

// 1 at the first of `count` bytes that differ, else 0.
int romBytesDiffer(const std::uint8_t* first, const std::uint8_t* second, std::int32_t count);

// 1 when programming alone turns the `count` bytes at `now` into those at
// `wanted`: it only clears bits (wanted & now == wanted in every byte).
int romBytesOnlyClearBits(const std::uint8_t* wanted, const std::uint8_t* now, std::uint32_t count);

// The debugging dump: copies ROM bytes 0 to count - 1 into DumpBuffer, one
// read each; returns count. No run calls it; it stays for a look at a part
// that misbehaves, and its buffer is its own, apart from any run.
std::int32_t dumpRom(const EpromBus& bus, std::int32_t count);
