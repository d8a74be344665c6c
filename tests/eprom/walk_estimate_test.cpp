// The longest time a walk may take, worked out before it: the pages or
// sectors that differ (every one with -a), the pad bytes of a short image's
// last page, the EPROM's own bytes beyond the image, each part's table times.
#include <gtest/gtest.h>

#include <vector>

#include "eprom/flash_parts.h"
#include "eprom/page_programming.h"
#include "eprom/walk_estimate.h"

namespace {

const FlashPart& part(const char* name) {
    const FlashPart* found = findFlashPartByName(name);
    EXPECT_NE(found, nullptr) << name;
    return found != nullptr ? *found : *defaultFlashPart();
}

TEST(WalkEstimate, CountsThePagesOrSectorsTheWalkStoresIntoAtTheirLongestTimes) {
    const std::uint32_t whole = 0x10000;
    std::vector<std::uint8_t> eprom(whole, 0x11);
    std::vector<std::uint8_t> same(eprom);
    std::vector<std::uint8_t> other(whole, 0x22);
    std::vector<std::uint8_t> twoPlaces(eprom);
    twoPlaces[0x0005] = 0x00;  // in page 0 and sector 0
    twoPlaces[0x9001] = 0x00;  // in page 0x120 (128-byte pages) and the 4 KB sector 9
    // A 100-byte image over an EPROM that holds its bytes: only the pad
    // bytes of its last page differ.
    std::vector<std::uint8_t> shortImage(eprom.begin(), eprom.begin() + 100);
    std::vector<std::uint8_t> padded(eprom);
    for (std::size_t i = 100; i < 128; ++i) padded[i] = ROM_PAD_BYTE;
    const struct {
        const char* what;
        const char* part;
        const std::vector<std::uint8_t>& image;
        const std::vector<std::uint8_t>& before;
        int updateAll;
        std::uint32_t units;
        std::uint64_t longestUs;
    } cases[] = {
        {"AT29C512, every page", "AT29C512", other, eprom, 0, 512, 512 * 10000ull},
        {"AT29C512, nothing differs", "AT29C512", same, eprom, 0, 0, 0},
        {"AT29C512, -a over the same bytes", "AT29C512", same, eprom, 1, 512, 512 * 10000ull},
        {"AT29C512, two places", "AT29C512", twoPlaces, eprom, 0, 2, 2 * 10000ull},
        {"AT29C512, a short image's pad bytes", "AT29C512", shortImage, eprom, 0, 1, 10000},
        {"AT29C512, a short image whose pad bytes are there", "AT29C512", shortImage, padded, 0, 0, 0},
        {"SST39SF010A, every sector", "SST39SF010A", other, eprom, 0, 16, 16 * (25000 + 4096 * 20ull)},
        {"SST39SF010A, two places", "SST39SF010A", twoPlaces, eprom, 0, 2, 2 * (25000 + 4096 * 20ull)},
        {"SST39SF010A, a short image", "SST39SF010A", shortImage, eprom, 0, 1, 25000 + 4096 * 20ull},
        {"Am29F040B, two places in its one 64 KB sector", "Am29F040B", twoPlaces, eprom, 0, 1,
         15000000 + 65536 * 300ull},
        {"Am29F040B, -a", "Am29F040B", same, eprom, 1, 1, 15000000 + 65536 * 300ull},
        {"Am29F040B, nothing differs", "Am29F040B", same, eprom, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const FlashPart& p = part(c.part);
        const WalkEstimate e = estimateWalk(p, c.image.data(), c.before.data(),
                                            static_cast<std::uint32_t>(c.image.size()), c.updateAll);
        EXPECT_EQ(e.units, c.units) << c.what;
        EXPECT_EQ(e.longestUs, c.longestUs) << c.what;
        EXPECT_EQ(e.bySector, p.method == FLASH_SECTOR_ERASE) << c.what;
        EXPECT_EQ(e.unitSize, p.method == FLASH_SECTOR_ERASE ? p.sectorSize : p.pageSize) << c.what;
    }
}

}  // namespace
