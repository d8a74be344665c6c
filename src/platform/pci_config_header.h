// The standard PCI configuration header: register offsets and the bits of
// them the program uses, the same for every PCI function.
#pragma once

#include <cstdint>

// Configuration header registers (byte offsets).
constexpr std::uint8_t PCI_VENDOR_ID_REGISTER = 0x00;
constexpr std::uint8_t PCI_DEVICE_ID_REGISTER = 0x02;
constexpr std::uint8_t PCI_COMMAND_REGISTER = 0x04;
constexpr std::uint8_t PCI_CLASS_REGISTER = 0x08;
constexpr std::uint8_t PCI_BASE_ADDRESS_0 = 0x10;
constexpr std::uint8_t PCI_BASE_ADDRESS_1 = 0x14;
constexpr std::uint8_t PCI_BASE_ADDRESS_2 = 0x18;
constexpr std::uint8_t PCI_BASE_ADDRESS_3 = 0x1C;
constexpr std::uint8_t PCI_BASE_ADDRESS_4 = 0x20;
constexpr std::uint8_t PCI_ROM_ADDRESS = 0x30;

constexpr std::uint16_t PCI_COMMAND_MEMORY_ENABLE = 0x0002;
constexpr std::uint32_t PCI_ROM_DECODE_ENABLE = 0x00000001;
constexpr std::uint32_t PCI_BASE_TYPE_BITS = 0x0000000F;
// The bits of the expansion ROM base address register that hold its address;
// bits 1 to 10 are reserved.
constexpr std::uint32_t PCI_ROM_ADDRESS_BITS = 0xFFFFF800;
