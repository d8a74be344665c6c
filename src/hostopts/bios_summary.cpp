/*
 * Reduces an EPROM copy to a summary; the vector and image forms both end in the pointer form,
 * which reads fixed offsets and so needs a full EPROM_BYTES buffer.
 */
#include "hostopts/bios_summary.h"

#include "image/image_file.h"

namespace hostopts {

bool romPassesChecks(const std::uint8_t* bytes) {
    return checkImage(bytes) == IMAGE_VALID;
}

BiosSummary summariseBios(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() < EPROM_BYTES ? BiosSummary{} : summariseBios(bytes.data());
}

BiosSummary summariseBios(const std::uint8_t* rom) {
    BiosSummary summary;
    summary.valid = romPassesChecks(rom);
    summary.blank = true;
    for (std::size_t i = 0; i < EPROM_BYTES && summary.blank; ++i) {
        summary.blank = rom[i] == 0xFF;
    }
    summary.versionMajor = rom[IMAGE_VERSION_MAJOR_OFFSET];
    summary.versionMinor = rom[IMAGE_VERSION_MINOR_OFFSET];
    summary.subsystemVendor = imageWord(rom, IMAGE_SUBSYSTEM_VENDOR_OFFSET);
    summary.subsystemBoard = imageWord(rom, IMAGE_SUBSYSTEM_BOARD_OFFSET);
    summary.memoryClockMhz = rom[IMAGE_MEMORY_CLOCK_OFFSET];
    return summary;
}

BiosSummary summariseImage(const std::uint8_t* image, std::int32_t length) {
    std::vector<std::uint8_t> bytes(image, image + (length > 0 ? length : 0));
    // Cuts a longer image as well as filling a shorter one. The zeros count as content: 32768
    // bytes of 0xFF are not blank, since the next byte is 0.
    bytes.resize(EPROM_BYTES, 0);
    return summariseBios(bytes.data());
}

}  // namespace hostopts
