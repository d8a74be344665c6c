// Programming a buffer into the flash EPROM in 128-byte pages with the JEDEC
// software-data-protection page write and DATA# polling.
#pragma once

#include <cstdint>

#include "card/device_record.h"

constexpr std::uint32_t ROM_PAGE_SIZE = 0x80;
constexpr std::uint8_t ROM_PAD_BYTE = 0xFA;

constexpr std::uint32_t SDP_FIRST_COMMAND_OFFSET = 0x5555;
constexpr std::uint8_t SDP_FIRST_COMMAND = 0xAA;
constexpr std::uint32_t SDP_SECOND_COMMAND_OFFSET = 0x2AAA;
constexpr std::uint8_t SDP_SECOND_COMMAND = 0x55;
constexpr std::uint32_t SDP_THIRD_COMMAND_OFFSET = 0x5555;
constexpr std::uint8_t SDP_PAGE_WRITE_COMMAND = 0xA0;
constexpr std::uint8_t DATA_POLLING_BIT = 0x80;

// DATA# polling gives a page this long on the host's clock to end its write
// cycle: ten times the longest write cycle of such parts.
constexpr std::uint64_t DATA_POLLING_LIMIT_US = 100000;

// Returns the bytes covered by the pages walked (the length rounded up to a
// multiple of 128 after a complete walk), or 0 when it cannot start.
std::int32_t programImage(DeviceRecord* record, std::int32_t length, std::uint8_t* buffer,
                          int updateAll);
