/*
 * Turns the bytes of an EPROM copy into a summary by running the image check and picking fields at
 * fixed offsets.
 */
#include "hostopts/bios_summary.h"

#include "image/image_file.h"

namespace hostopts {

bool romPassesChecks(const std::uint8_t* bytes) {
    return checkImage(bytes) == IMAGE_VALID;
}

BiosSummary summariseBios(const std::vector<std::uint8_t>& bytes) {
    BiosSummary summary;
    // From here on rom is a bare pointer without a length, so a short copy has to leave first,
    // with valid and blank both false.
    if (bytes.size() < EPROM_BYTES) {
        return summary;
    }
    const std::uint8_t* rom = bytes.data();
    summary.valid = romPassesChecks(rom);
    summary.blank = true;
    for (std::uint8_t byte : bytes) {
        summary.blank = summary.blank && byte == 0xFF;
    }
    // The fields are filled even when valid is false, so a reader has to look at valid first; a
    // blank part gives versionMajor 255.
    summary.versionMajor = rom[IMAGE_VERSION_MAJOR_OFFSET];
    summary.versionMinor = rom[IMAGE_VERSION_MINOR_OFFSET];
    summary.subsystemVendor = imageWord(rom, IMAGE_SUBSYSTEM_VENDOR_OFFSET);
    summary.subsystemBoard = imageWord(rom, IMAGE_SUBSYSTEM_BOARD_OFFSET);
    summary.memoryClockMhz = rom[IMAGE_MEMORY_CLOCK_OFFSET];
    return summary;
}

}  // namespace hostopts
