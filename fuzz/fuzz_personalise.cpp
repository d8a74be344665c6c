// Fuzzes personalisation: the input chooses the options, the card's IDs, the
// image length, whether the ROM in place is valid, and the bytes of the image
// and of the ROM. After personaliseImage every field must come from the rule
// that applies, no other byte may change, and the checksum must hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_output.h"
#include "image/image_file.h"
#include "image/personalise.h"

namespace {

// The image and the ROM in place as a run's buffers hold them.
std::uint8_t ImageBuffer[IMAGE_MAX_LENGTH];
std::uint8_t RomBuffer[IMAGE_MAX_LENGTH];

// The byte ranges personalisation may rewrite, in ascending order.
struct Range {
    std::int32_t from, to;  // [from, to)
};
constexpr Range PERSONAL_FIELDS[] = {
    {IMAGE_CHECKSUM_OFFSET, IMAGE_CHECKSUM_OFFSET + 1},
    {IMAGE_MEMORY_CLOCK_OFFSET, IMAGE_MEMORY_CLOCK_OFFSET + 1},
    {IMAGE_SUBSYSTEM_VENDOR_OFFSET, IMAGE_SUBSYSTEM_BOARD_OFFSET + 2},
    {IMAGE_PCI_VENDOR_OFFSET, IMAGE_PCI_DEVICE_OFFSET + 2},
};

// True when every byte outside the personal fields is as it was.
bool restUnchanged(const std::uint8_t* before) {
    std::int32_t at = 0;
    for (const Range& field : PERSONAL_FIELDS) {
        if (std::memcmp(ImageBuffer + at, before + at, static_cast<std::size_t>(field.from - at)) != 0) return false;
        at = field.to;
    }
    return std::memcmp(ImageBuffer + at, before + at, static_cast<std::size_t>(IMAGE_MAX_LENGTH - at)) == 0;
}

// The value a 16-bit field must hold: the option, else the valid ROM's, else the image's.
std::uint16_t expectedWord(std::int32_t option, int romValid, const std::uint8_t* before, int offset) {
    if (option != 0) return static_cast<std::uint16_t>(option & 0xFFFF);
    return imageWord(romValid ? RomBuffer : before, offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::memset(ImageBuffer, 0, sizeof ImageBuffer);
    std::memset(RomBuffer, 0, sizeof RomBuffer);
    PersonaliseInput o{};
    o.subsystemVendorId = input.ConsumeIntegral<std::int32_t>();
    o.subsystemBoardId = input.ConsumeIntegral<std::int32_t>();
    o.maxMemoryClock = input.ConsumeIntegral<std::int32_t>();
    o.cardVendorId = input.ConsumeIntegral<std::uint16_t>();
    o.cardDeviceId = input.ConsumeIntegral<std::uint16_t>();
    int romValid = input.ConsumeBool() ? 1 : 0;
    std::int32_t length = input.ConsumeIntegralInRange<std::int32_t>(1, IMAGE_MAX_LENGTH);
    std::vector<std::uint8_t> rom = input.ConsumeBytes<std::uint8_t>(256);
    if (!rom.empty()) std::memcpy(RomBuffer, rom.data(), rom.size());
    std::vector<std::uint8_t> image = input.ConsumeRemainingBytes<std::uint8_t>();
    if (!image.empty()) {
        std::memcpy(ImageBuffer, image.data(), image.size() < IMAGE_MAX_LENGTH ? image.size() : IMAGE_MAX_LENGTH);
    }

    o.romInPlace = romValid ? RomBuffer : nullptr;

    std::vector<std::uint8_t> before(ImageBuffer, ImageBuffer + IMAGE_MAX_LENGTH);
    StreamText text = captureStreams([&] { personaliseImage(ImageBuffer, length, o); });
    if (!text.out.empty() || !text.err.empty()) fuzzFinding("personalisation printed something");

    if (!restUnchanged(before.data())) fuzzFinding("a byte outside the personal fields changed");
    if (imageWord(ImageBuffer, IMAGE_SUBSYSTEM_VENDOR_OFFSET) !=
        expectedWord(o.subsystemVendorId, romValid, before.data(), IMAGE_SUBSYSTEM_VENDOR_OFFSET)) {
        fuzzFinding("wrong subsystem vendor ID");
    }
    if (imageWord(ImageBuffer, IMAGE_SUBSYSTEM_BOARD_OFFSET) !=
        expectedWord(o.subsystemBoardId, romValid, before.data(), IMAGE_SUBSYSTEM_BOARD_OFFSET)) {
        fuzzFinding("wrong subsystem board ID");
    }
    std::uint8_t clock = o.maxMemoryClock != 0 ? static_cast<std::uint8_t>(o.maxMemoryClock & 0xFF)
                         : romValid           ? RomBuffer[IMAGE_MEMORY_CLOCK_OFFSET]
                                              : before[IMAGE_MEMORY_CLOCK_OFFSET];
    if (ImageBuffer[IMAGE_MEMORY_CLOCK_OFFSET] != clock) fuzzFinding("wrong memory clock");
    if (imageWord(ImageBuffer, IMAGE_PCI_VENDOR_OFFSET) != o.cardVendorId ||
        imageWord(ImageBuffer, IMAGE_PCI_DEVICE_OFFSET) != o.cardDeviceId || !imageMatchesCard(ImageBuffer, o.cardVendorId, o.cardDeviceId)) {
        fuzzFinding("the image does not carry the card's PCI IDs");
    }
    std::int32_t count = length < CHECKSUM_SPAN ? length : CHECKSUM_SPAN;
    std::uint8_t sum = 0;
    for (std::int32_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + ImageBuffer[i]);
    // A span that ends before byte 6 cannot be made to add up by byte 6.
    if (count > IMAGE_CHECKSUM_OFFSET && sum != 0) fuzzFinding("the checksum span does not add up to 0");
    return 0;
}
