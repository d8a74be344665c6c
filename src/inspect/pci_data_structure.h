// The PCI data structure of an expansion ROM image, found through the
// pointer at offset 0x18 of the ROM header as the PCI Local Bus
// Specification lays it out.
#pragma once

#include <cstdint>

constexpr int ROM_HEADER_LENGTH_OFFSET = 2;     // image length in 512-byte units
constexpr int ROM_HEADER_PCIR_POINTER_OFFSET = 0x18;
constexpr std::int32_t ROM_LENGTH_UNIT = 512;
constexpr std::int32_t PCIR_MIN_LENGTH = 0x18;  // bytes up to and including the reserved word

enum class PcirState {
    Found,          // "PCIR" at the pointer, the whole structure inside the file
    NoSignature,    // the pointer leads to bytes that are not "PCIR"
    BeyondEnd,      // the structure would reach past the end of the file
};

struct PciDataStructure {
    std::uint16_t pointer;             // the word at 0x18
    PcirState state;
    std::uint16_t vendorId;
    std::uint16_t deviceId;
    std::uint16_t vitalProductDataPointer;
    std::uint16_t structureLength;
    std::uint8_t structureRevision;
    std::uint32_t classCode;           // base class, sub-class, programming interface
    std::uint16_t imageLengthUnits;    // in 512-byte units
    std::uint16_t codeRevision;
    std::uint8_t codeType;
    std::uint8_t indicator;
    bool lastImage;                    // bit 7 of the indicator
};

// Reads the structure that the header of `bytes` points at; `length` is the
// number of bytes of the file.
PciDataStructure findPciDataStructure(const std::uint8_t* bytes, std::int32_t length);

// "x86 PC-AT", "Open Firmware", "PA-RISC", "EFI" or "reserved".
const char* pciCodeTypeName(std::uint8_t codeType);
