/*
 * Tells whether an image carries a given card's PCI IDs, and rewrites in place the fields that
 * belong to one board. personaliseImage fills the subsystem IDs and the memory clock from the
 * options or the ROM in place, stamps the card's IDs over the image's own, and then recomputes
 * byte 6.
 */
#include "image/personalise.h"

#include "image/image_file.h"

bool imageMatchesCard(const std::uint8_t* image, std::uint32_t cardVendorId, std::uint32_t cardDeviceId) {
    return imageWord(image, IMAGE_PCI_VENDOR_OFFSET) == cardVendorId &&
           imageWord(image, IMAGE_PCI_DEVICE_OFFSET) == cardDeviceId;
}

namespace {

// A 16-bit personal field: the option when given, else the ROM in place
// when there is one, else the image keeps its own.
void personaliseWord(std::uint8_t* image, int offset, std::int32_t option, const std::uint8_t* romInPlace) {
    if (option != 0) {
        // Only the low 16 bits are kept, low byte first: 0x1234 is stored as 34 12.
        setImageWord(image, offset, static_cast<std::uint16_t>(option & 0xFFFF));
    } else if (romInPlace != nullptr) {
        image[offset] = romInPlace[offset];
        image[offset + 1] = romInPlace[offset + 1];
    }
}

}  // namespace

void personaliseImage(std::uint8_t* image, std::int32_t length, const PersonaliseInput& input) {
    personaliseWord(image, IMAGE_SUBSYSTEM_BOARD_OFFSET, input.subsystemBoardId, input.romInPlace);
    personaliseWord(image, IMAGE_SUBSYSTEM_VENDOR_OFFSET, input.subsystemVendorId, input.romInPlace);
    if (input.maxMemoryClock != 0) {
        image[IMAGE_MEMORY_CLOCK_OFFSET] = static_cast<std::uint8_t>(input.maxMemoryClock & 0xFF);
    } else if (input.romInPlace != nullptr) {
        image[IMAGE_MEMORY_CLOCK_OFFSET] = input.romInPlace[IMAGE_MEMORY_CLOCK_OFFSET];
    }
    setImageWord(image, IMAGE_PCI_DEVICE_OFFSET, static_cast<std::uint16_t>(input.cardDeviceId));
    setImageWord(image, IMAGE_PCI_VENDOR_OFFSET, static_cast<std::uint16_t>(input.cardVendorId));
    // An image shorter than 32 KB is summed over its own length; a 64 KB one over its first 32 KB
    // only.
    std::int32_t count = length < CHECKSUM_SPAN ? length : CHECKSUM_SPAN;
    // The fields written above lie inside the summed bytes, so a store to one of them after this
    // line would leave the checksum stale.
    image[IMAGE_CHECKSUM_OFFSET] = checksumByteFor(image, count);
}
