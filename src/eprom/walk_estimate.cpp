#include "eprom/walk_estimate.h"

#include "eprom/page_programming.h"
#include "eprom/rom_access.h"

WalkEstimate estimateWalk(const FlashPart& part, const std::uint8_t* image, const std::uint8_t* eprom,
                          std::uint32_t length, int updateAll) {
    const int bySector = part.method == FLASH_SECTOR_ERASE;
    const std::uint32_t unit = bySector ? part.sectorSize : part.pageSize;
    WalkEstimate estimate = {0, unit, bySector, 0};
    if (unit == 0) {
        return estimate;
    }
    const std::uint32_t padded = (length + ROM_PAGE_SIZE - 1) / ROM_PAGE_SIZE * ROM_PAGE_SIZE;
    for (std::uint32_t offset = 0; offset < padded; offset += unit) {
        // The walk keeps the EPROM's own bytes beyond the padded image, and
        // pads the image's last page with the pad byte.
        bool differs = updateAll != 0;
        for (std::uint32_t i = offset; !differs && i < offset + unit && i < padded; ++i) {
            differs = (i < length ? image[i] : ROM_PAD_BYTE) != eprom[i];
        }
        if (differs) {
            ++estimate.units;
        }
    }
    const std::uint64_t eachUs = bySector ? part.sectorEraseUs + std::uint64_t{unit} * part.byteProgramUs
                                          : part.writeCycleUs;
    estimate.longestUs = estimate.units * eachUs;
    return estimate;
}
