#include "image/personalise.h"

#include "app/run_options.h"
#include "image/image_file.h"

bool imageIsForIds(const std::uint8_t* image, std::uint32_t vendorId, std::uint32_t deviceId) {
    return imageWord(image, IMAGE_PCI_VENDOR_OFFSET) == vendorId && imageWord(image, IMAGE_PCI_DEVICE_OFFSET) == deviceId;
}

bool imageMatchesCard(const std::uint8_t* image) {
    return imageIsForIds(image, runOptions.cardVendorId, runOptions.cardDeviceId);
}

namespace {

// A 16-bit personal field: the option when given, else the ROM in place
// when it is valid, else the image keeps its own.
void personaliseWord(std::uint8_t* image, int offset, std::int32_t option, int romValid) {
    if (option != 0) {
        setImageWord(image, offset, static_cast<std::uint16_t>(option & 0xFFFF));
    } else if (romValid) {
        image[offset] = RomBuffer[offset];
        image[offset + 1] = RomBuffer[offset + 1];
    }
}

}  // namespace

void personaliseImage(std::uint8_t* image, std::int32_t length, int romValid) {
    personaliseWord(image, IMAGE_SUBSYSTEM_BOARD_OFFSET, runOptions.subsystemBoardId, romValid);
    personaliseWord(image, IMAGE_SUBSYSTEM_VENDOR_OFFSET, runOptions.subsystemVendorId, romValid);
    if (runOptions.maxMemoryClock != 0) {
        image[IMAGE_MEMORY_CLOCK_OFFSET] = static_cast<std::uint8_t>(runOptions.maxMemoryClock & 0xFF);
    } else if (romValid) {
        image[IMAGE_MEMORY_CLOCK_OFFSET] = RomBuffer[IMAGE_MEMORY_CLOCK_OFFSET];
    }
    setImageWord(image, IMAGE_PCI_DEVICE_OFFSET, static_cast<std::uint16_t>(runOptions.cardDeviceId));
    setImageWord(image, IMAGE_PCI_VENDOR_OFFSET, static_cast<std::uint16_t>(runOptions.cardVendorId));
    std::int32_t count = length < CHECKSUM_SPAN ? length : CHECKSUM_SPAN;
    image[IMAGE_CHECKSUM_OFFSET] = checksumByteFor(image, count);
}
