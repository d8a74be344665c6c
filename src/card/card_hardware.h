// What the program relies on from the card beyond the standard configuration
// header (platform/pci_config_header.h): the ranges behind its base address
// registers and the companion chip.
#pragma once

#include <cstdint>

#include "platform/pci_config_header.h"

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
