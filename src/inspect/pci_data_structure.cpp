/*
 * Follows the pointer in a ROM header to the "PCIR" structure and decodes its fields, checking
 * bounds before each read. Unless the state is Found, the fields after pointer and state stay
 * zero.
 */
#include "inspect/pci_data_structure.h"

#include "image/image_layout.h"

PciDataStructure findPciDataStructure(const std::uint8_t* bytes, std::int32_t length) {
    PciDataStructure pcir{};
    // The pointer is a two-byte word, so the file needs at least 0x18 + 2 = 26 bytes.
    if (length < ROM_HEADER_PCIR_POINTER_OFFSET + 2) {
        pcir.state = PcirState::BeyondEnd;
        return pcir;
    }
    pcir.pointer = imageWord(bytes, ROM_HEADER_PCIR_POINTER_OFFSET);
    // The sum is computed as int and cannot wrap: even 0xFFFF + 0x18 is 65559.
    if (pcir.pointer + PCIR_MIN_LENGTH > length) {
        pcir.state = PcirState::BeyondEnd;
        return pcir;
    }
    const std::uint8_t* s = bytes + pcir.pointer;
    if (s[0] != 'P' || s[1] != 'C' || s[2] != 'I' || s[3] != 'R') {
        pcir.state = PcirState::NoSignature;
        return pcir;
    }
    pcir.state = PcirState::Found;
    pcir.vendorId = imageWord(s, 0x04);
    pcir.deviceId = imageWord(s, 0x06);
    pcir.vitalProductDataPointer = imageWord(s, 0x08);
    pcir.structureLength = imageWord(s, 0x0A);
    pcir.structureRevision = s[0x0C];
    // Lowest byte first: 00 00 03 from 0x0D on gives 0x030000.
    pcir.classCode = static_cast<std::uint32_t>(s[0x0F]) << 16 | static_cast<std::uint32_t>(s[0x0E]) << 8 | s[0x0D];
    pcir.imageLengthUnits = imageWord(s, 0x10);
    pcir.codeRevision = imageWord(s, 0x12);
    pcir.codeType = s[0x14];
    pcir.indicator = s[0x15];
    pcir.lastImage = (pcir.indicator & 0x80) != 0;
    return pcir;
}

const char* pciCodeTypeName(std::uint8_t codeType) {
    switch (codeType) {
        case 0x00: return "x86 PC-AT";
        case 0x01: return "Open Firmware";
        case 0x02: return "PA-RISC";
        case 0x03: return "EFI";
        default: return "reserved";
    }
}
