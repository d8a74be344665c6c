#include "sim/bios_image.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr std::uint32_t CHECKSUM_SPAN = 0x8000;
constexpr std::uint32_t ENTRY_OFFSET = 3;
constexpr std::uint32_t ENTRY_JUMP_END = ENTRY_OFFSET + 3;
constexpr std::uint32_t CODE_OFFSET = 0xA0;
constexpr std::uint32_t FILLER_OFFSET = 0x100;

void putWord(std::vector<std::uint8_t>& image, std::uint32_t offset, std::uint16_t value) {
    image[offset] = static_cast<std::uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The PCI data structure of the PCI Local Bus Specification: signature,
// vendor, device, VPD pointer, its own length, revision, class code,
// image length in 512-byte units, code revision, code type, indicator.
void putPciDataStructure(std::vector<std::uint8_t>& image, const BiosImageSpec& spec, std::uint16_t blocks) {
    const std::uint32_t p = PCI_DATA_STRUCTURE_OFFSET;
    std::memcpy(&image[p], "PCIR", 4);
    putWord(image, p + 0x04, spec.vendorId);
    putWord(image, p + 0x06, spec.deviceId);
    putWord(image, p + 0x08, 0);
    putWord(image, p + 0x0A, 0x18);
    image[p + 0x0C] = 0;     // structure revision
    image[p + 0x0D] = 0x00;  // programming interface
    image[p + 0x0E] = 0x00;  // sub-class: VGA
    image[p + 0x0F] = 0x03;  // base class: display controller
    putWord(image, p + 0x10, blocks);
    putWord(image, p + 0x12, static_cast<std::uint16_t>(spec.versionMajor << 8 | spec.versionMinor));
    image[p + 0x14] = 0x00;  // code type: x86
    image[p + 0x15] = 0x80;  // the last image in the ROM
}

// The entry a PC's firmware calls far at offset 3: a near jump (E9 and a
// 16-bit offset from the end of the jump, which ends at byte 6, where the
// checksum byte lies) to code that leaves every register and flag as it
// found them and returns far, as an option ROM's initialisation must.
void putCode(std::vector<std::uint8_t>& image, const std::string& text) {
    const std::uint16_t jump = static_cast<std::uint16_t>(CODE_OFFSET - ENTRY_JUMP_END);
    image[ENTRY_OFFSET] = 0xE9;  // jmp near
    putWord(image, ENTRY_OFFSET + 1, jump);
    const std::uint8_t code[] = {0x9C, 0x50, 0x58, 0x9D, 0xCB};  // pushf; push ax; pop ax; popf; retf
    std::copy(std::begin(code), std::end(code), image.begin() + CODE_OFFSET);
    const std::uint32_t textOffset = CODE_OFFSET + 0x10;
    const std::size_t room = FILLER_OFFSET - textOffset - 1;  // the text ends with a 0
    std::copy_n(text.begin(), std::min(text.size(), room), image.begin() + textOffset);
    // Filler after the text: a repeating pattern that no two pages share.
    for (std::uint32_t i = FILLER_OFFSET; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8)) & 0xFF);
    }
}

}  // namespace

std::uint8_t biosChecksumByte(const std::vector<std::uint8_t>& image) {
    const std::size_t span = std::min<std::size_t>(image.size(), CHECKSUM_SPAN);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < span; ++i) {
        if (i != 6) {
            sum += image[i];
        }
    }
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

std::vector<std::uint8_t> makeBiosImage(const BiosImageSpec& spec) {
    if (spec.length < BIOS_IMAGE_MIN_LENGTH || spec.length > BIOS_IMAGE_MAX_LENGTH) {
        return {};
    }
    std::vector<std::uint8_t> image(spec.length, 0);
    const std::uint16_t blocks = static_cast<std::uint16_t>((spec.length + 511) / 512);
    putCode(image, spec.text);
    image[0] = 0x55;
    image[1] = 0xAA;
    image[2] = static_cast<std::uint8_t>(blocks & 0xFF);  // 0x10000 bytes wrap to 0, as such ROMs carry it
    image[7] = spec.versionMajor;
    image[8] = spec.versionMinor;
    image[0x0A] = spec.memoryClockMhz;
    putWord(image, 0x18, static_cast<std::uint16_t>(PCI_DATA_STRUCTURE_OFFSET));
    putWord(image, 0x34, spec.subsystemVendorId);
    putWord(image, 0x36, spec.subsystemBoardId);
    putPciDataStructure(image, spec, blocks);
    image[6] = biosChecksumByte(image);
    if (!spec.validChecksum) {
        image[6] = static_cast<std::uint8_t>(image[6] + 1);
    }
    return image;
}

}  // namespace sim
