// What the program relies on from the card: its configuration registers, the
// ranges behind its base address registers, the companion chip and the flash
// EPROM's protocol constants.
#pragma once

#include <cstdint>

// Standard configuration header registers (byte offsets).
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

// Sizes of the ranges that the program maps.
constexpr std::uint32_t CONTROL_REGISTERS_SIZE = 0x20000;
constexpr std::uint32_t MEMORY_APERTURE_SIZE = 0x800000;
constexpr std::uint32_t AUXILIARY_REGION_SIZE = 0x100;
constexpr std::uint32_t DUMMY_REGION_SIZE = 0x40000;
constexpr std::uint32_t EPROM_REGION_SIZE = 0x10000;
constexpr std::uint32_t COMPANION_REGISTERS_SIZE = 0x20000;

// The upper bank of the control registers lies this many bytes above the first.
constexpr std::uint32_t UPPER_CONTROL_REGISTERS_OFFSET = 0x4000;

// The companion's control registers must agree with the card's in address bit 17.
constexpr std::uint32_t BIT17_MASK = 0x20000;
