// Every part of the table, modelled by the virtual PC from the same entry,
// written by the walk in the part's own way: a full write, nothing to write,
// a change in one page, and a change that only clears bits. Then the
// product-ID probe against parts that answer, that do not, and one that
// takes the commands as data; and a part whose write protection is on.
#include <algorithm>
#include <string>

#include "eprom/flash_parts.h"
#include "eprom/part_identification.h"
#include "eprom_fixture.h"
#include "support/capture.h"

namespace {

class FlashPartWalk : public EpromTest, public ::testing::WithParamInterface<const FlashPart*> {
  protected:
    // A fresh machine whose card carries the part, with `contents`.
    void startPart(const FlashPart& part, const std::vector<std::uint8_t>& contents,
                   void (*adjust)(sim::FlashSettings&) = nullptr) {
        sim::FlashSettings flash;
        ASSERT_TRUE(sim::flashSettingsForPart(part.name, flash));
        if (adjust != nullptr) adjust(flash);
        start(contents, {}, flash);
    }

    // The walk over the whole window as `part`; the marks it printed in `marks`.
    PageWalkResult walk(const FlashPart& part, std::vector<std::uint8_t> image, std::string* marks = nullptr) {
        PageWalkResult result{};
        const ProgrammingSettings settings = {0, 1, nullptr, &part};
        CapturedOutput output = captureOutput([&] {
            programImage(bus(), static_cast<std::int32_t>(image.size()), image.data(), settings, &result);
        });
        if (marks != nullptr) {
            *marks = output.err.substr(0, output.err.find('\n'));
        }
        return result;
    }

    std::uint32_t eraseUnit(const FlashPart& part) const {
        return part.method == FLASH_SECTOR_ERASE ? part.sectorSize : part.pageSize;
    }
};

std::string partName(const ::testing::TestParamInfo<const FlashPart*>& info) {
    return info.param->name;
}

std::vector<const FlashPart*> everyPart() {
    std::vector<const FlashPart*> parts;
    for (std::size_t i = 0; i < FLASH_PART_COUNT; ++i) parts.push_back(&FLASH_PARTS[i]);
    return parts;
}

TEST_P(FlashPartWalk, AFullWriteLeavesTheImageAndMarksEveryPage) {
    const FlashPart& part = *GetParam();
    const std::vector<std::uint8_t> image = patternBytes(WINDOW_SIZE, 3);
    startPart(part, patternBytes(WINDOW_SIZE, 90));
    std::string marks;
    const PageWalkResult result = walk(part, image, &marks);
    EXPECT_EQ(machine->eprom(CARD_SLOT), image);
    EXPECT_EQ(marks, std::string(WINDOW_SIZE / ROM_PAGE_SIZE, 'O'));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.badPageCount, 0u);
    if (part.method == FLASH_SECTOR_ERASE) {
        EXPECT_EQ(result.sectorsErased, WINDOW_SIZE / part.sectorSize) << "every sector differs";
        const auto programmed = static_cast<std::uint32_t>(
            std::count_if(image.begin(), image.end(), [](std::uint8_t b) { return b != 0xFF; }));
        EXPECT_EQ(result.bytesProgrammed, programmed) << "an erased byte that stays 0xFF takes no program";
    } else {
        EXPECT_EQ(counters().pagesProgrammed, WINDOW_SIZE / part.pageSize);
    }
}

TEST_P(FlashPartWalk, AnEpromThatHoldsTheImageTakesNoStore) {
    const FlashPart& part = *GetParam();
    const std::vector<std::uint8_t> image = patternBytes(WINDOW_SIZE, 3);
    startPart(part, image);
    std::string marks;
    walk(part, image, &marks);
    EXPECT_EQ(countOf(sim::TraceKind::Write8), 0u);
    EXPECT_EQ(marks, std::string(WINDOW_SIZE / ROM_PAGE_SIZE, '.'));
}

TEST_P(FlashPartWalk, OnePageChangedRewritesOnlyItsPageOrSector) {
    const FlashPart& part = *GetParam();
    const std::vector<std::uint8_t> before = patternBytes(WINDOW_SIZE, 3);
    std::vector<std::uint8_t> image = before;
    const std::uint32_t changed = 0x5000 + 5 * ROM_PAGE_SIZE + 10;
    image[changed] = static_cast<std::uint8_t>(before[changed] ^ 0x81);  // sets a bit as well as clearing one
    startPart(part, before);
    std::string marks;
    const PageWalkResult result = walk(part, image, &marks);
    EXPECT_EQ(machine->eprom(CARD_SLOT), image);
    const std::uint32_t unit = std::max(eraseUnit(part), ROM_PAGE_SIZE);
    const std::uint32_t first = changed / unit * unit;
    std::string expected(WINDOW_SIZE / ROM_PAGE_SIZE, '.');
    std::fill_n(expected.begin() + first / ROM_PAGE_SIZE, unit / ROM_PAGE_SIZE, 'O');
    EXPECT_EQ(marks, expected) << "the marks stay one per 128 bytes";
    if (part.method == FLASH_SECTOR_ERASE) {
        EXPECT_EQ(result.sectorsErased, 1u);
        const auto programmed = static_cast<std::uint32_t>(std::count_if(
            image.begin() + first, image.begin() + first + unit, [](std::uint8_t b) { return b != 0xFF; }));
        EXPECT_EQ(result.bytesProgrammed, programmed);
    } else {
        EXPECT_EQ(counters().pagesProgrammed, 1u);
    }
}

TEST_P(FlashPartWalk, AChangeThatOnlyClearsBitsProgramsThoseBytesWithoutAnErase) {
    const FlashPart& part = *GetParam();
    const std::vector<std::uint8_t> before = patternBytes(WINDOW_SIZE, 3);
    std::vector<std::uint8_t> image = before;
    for (std::uint32_t offset : {0x2345u, 0x2346u}) {
        ASSERT_NE(before[offset], 0);
        image[offset] = static_cast<std::uint8_t>(before[offset] & (before[offset] - 1));  // its lowest 1 cleared
    }
    startPart(part, before);
    const PageWalkResult result = walk(part, image);
    EXPECT_EQ(machine->eprom(CARD_SLOT), image);
    if (part.method == FLASH_SECTOR_ERASE) {
        EXPECT_EQ(result.sectorsErased, 0u);
        EXPECT_EQ(counters().sectorsErased, 0u);
        EXPECT_EQ(result.bytesProgrammed, 2u) << "only the bytes that differ";
        EXPECT_EQ(result.pagesWritten, 1u) << "one 128-byte page holds both";
    } else {
        EXPECT_EQ(counters().pagesProgrammed, 1u) << "a page part rewrites its page whole";
    }
}

TEST_P(FlashPartWalk, AWriteProtectedPartStopsTheWalkAtItsFirstPageOrSector) {
    const FlashPart& part = *GetParam();
    const std::vector<std::uint8_t> before = patternBytes(WINDOW_SIZE, 3);
    std::vector<std::uint8_t> image = before;
    for (std::uint32_t offset : {0x1000u, 0x9000u}) image[offset] ^= 0xFF;
    startPart(part, before, [](sim::FlashSettings& flash) { flash.writeProtected = true; });
    std::string marks;
    const PageWalkResult result = walk(part, image, &marks);
    EXPECT_EQ(result.writeProtected, 1);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(machine->eprom(CARD_SLOT), before) << "the EPROM as it was";
    const std::uint32_t unit = std::max(eraseUnit(part), ROM_PAGE_SIZE);
    const std::uint32_t end = (0x1000 / unit + 1) * unit;
    std::string expected(end / ROM_PAGE_SIZE, '.');
    for (std::uint32_t offset : {0x1000u, 0x9000u}) {
        if (offset < end) expected[offset / ROM_PAGE_SIZE] = 'X';
    }
    EXPECT_EQ(marks, expected) << "the pages that differ are bad, and nothing after the first page or sector written";
}

INSTANTIATE_TEST_SUITE_P(EveryPart, FlashPartWalk, ::testing::ValuesIn(everyPart()), partName);

// The probe against the virtual part: the codes and what the array shows.
// A part that takes the commands as data is found whatever the command
// addresses held (0x5555 already 0xF0, the probe's last store there), and has
// the bytes they changed stored back, so that the EPROM is left as found.
TEST_F(FlashPartWalk, TheProbeTellsAKnownPartAnUnknownOneOneWithoutAnIdAndOneThatTakesCommandsAsData) {
    const std::vector<std::uint8_t> bios = patternBytes(WINDOW_SIZE, 3);
    ASSERT_NE(bios[0x2AAA], 0x55);
    ASSERT_NE(bios[0x5555], 0xF0);
    std::vector<std::uint8_t> f0At5555 = bios;
    f0At5555[0x5555] = 0xF0;
    std::vector<std::uint8_t> aaAt2AAA = bios;
    aaAt2AAA[0x2AAA] = 0x55;
    const auto asData = [](sim::FlashSettings& f) { f.commands = false; };
    const struct {
        const char* what;
        const std::vector<std::uint8_t>& eprom;
        void (*adjust)(sim::FlashSettings&);
        int answered;
        int arrayChanged;
        const FlashPart* part;
        std::uint32_t storesBack;  // plain stores after the probe's, putting bytes back
    } cases[] = {
        {"a known part", bios, [](sim::FlashSettings&) {}, 1, 0, findFlashPartByName("SST39SF010A"), 0},
        {"codes the table does not know", bios,
         [](sim::FlashSettings& f) {
             f.manufacturerCode = 0x12;
             f.deviceCode = 0x34;
         },
         1, 0, nullptr, 0},
        {"codes equal to the array's own bytes", bios,
         [](sim::FlashSettings& f) {
             f.manufacturerCode = patternBytes(2, 3)[0];
             f.deviceCode = patternBytes(2, 3)[1];
         },
         0, 0, nullptr, 0},
        {"a part that takes the commands as data", bios, asData, 0, 1, nullptr, 2},
        {"... with 0xF0 at 0x5555 already", f0At5555, asData, 0, 1, nullptr, 1},
        {"... with 0x55 at 0x2AAA already", aaAt2AAA, asData, 0, 1, nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startPart(*findFlashPartByName("SST39SF010A"), c.eprom, c.adjust);
        PartIdentity identity{};
        identifyFlashPart(bus(), c.eprom.data(), &identity);
        EXPECT_EQ(identity.answered, c.answered);
        EXPECT_EQ(identity.arrayChanged, c.arrayChanged);
        EXPECT_EQ(identity.arrayRestored, c.arrayChanged);
        EXPECT_EQ(identity.part, c.part);
        EXPECT_EQ(countOf(sim::TraceKind::Write8), PRODUCT_ID_PROBE_STORES + c.storesBack);
        EXPECT_EQ(machine->flashState(CARD_SLOT), sim::FlashState::Ready) << "the part left in read mode";
        EXPECT_TRUE(machine->eprom(CARD_SLOT) == c.eprom) << "the EPROM as it was found";
    }
}

// A part that took the commands as data but takes no store after them (its
// bytes cannot be put back): the probe says so, and does not try again.
TEST_F(FlashPartWalk, TheProbeSaysWhenTheChangedBytesDoNotComeBack) {
    struct TakesSevenStores {
        std::vector<std::uint8_t> cells = patternBytes(WINDOW_SIZE, 3);
        std::uint32_t stores = 0;
        std::uint64_t clockReads = 0;  // each read of the clock a microsecond on
    } part;
    const std::vector<std::uint8_t> before = part.cells;
    const EpromBus bus = {
        &part, WINDOW_SIZE,
        [](void* context, std::uint32_t offset) { return static_cast<TakesSevenStores*>(context)->cells[offset]; },
        [](void* context, std::uint32_t offset, std::uint8_t value) {
            auto* self = static_cast<TakesSevenStores*>(context);
            if (self->stores++ < PRODUCT_ID_PROBE_STORES) self->cells[offset] = value;
        },
        [](void* context) { return static_cast<TakesSevenStores*>(context)->clockReads++; },
    };
    PartIdentity identity{};
    identifyFlashPart(bus, before.data(), &identity);
    EXPECT_EQ(identity.arrayChanged, 1);
    EXPECT_EQ(identity.arrayRestored, 0);
    EXPECT_EQ(part.stores, PRODUCT_ID_PROBE_STORES + 2) << "one store back for each changed byte";
}

}  // namespace

namespace {

// Page-write parts with 64- and 256-byte pages (the table holds none): two
// part pages to one mark, or one part page over two marks; only the page
// that differs is written, whole.
TEST_F(FlashPartWalk, PagesOfOtherSizesAreWrittenWholeAndMarkedPer128Bytes) {
    for (const std::uint32_t pageSize : {64u, 256u}) {
        SCOPED_TRACE(pageSize);
        const FlashPart part = {"other pages", "test", 0x1F, 0x5D, 64 * 1024, FLASH_PAGE_WRITE, pageSize, 10000, 0, 0,
                                0, ""};
        sim::FlashSettings flash;
        flash.pageSize = pageSize;
        const std::vector<std::uint8_t> before = patternBytes(WINDOW_SIZE, 3);
        std::vector<std::uint8_t> image = before;
        image[0x4000 + 70] ^= 0x10;  // in the second 64 bytes of the 128 at 0x4000
        start(before, {}, flash);
        std::string marks;
        walk(part, image, &marks);
        EXPECT_EQ(machine->eprom(CARD_SLOT), image);
        EXPECT_EQ(counters().pagesProgrammed, 1u);
        std::string expected(WINDOW_SIZE / ROM_PAGE_SIZE, '.');
        std::fill_n(expected.begin() + 0x4000 / ROM_PAGE_SIZE, std::max(pageSize / ROM_PAGE_SIZE, 1u), 'O');
        EXPECT_EQ(marks, expected);

        start(patternBytes(WINDOW_SIZE, 90), {}, flash);
        walk(part, image, &marks);
        EXPECT_EQ(machine->eprom(CARD_SLOT), image);
        EXPECT_EQ(counters().pagesProgrammed, WINDOW_SIZE / pageSize);
        EXPECT_EQ(marks, std::string(WINDOW_SIZE / ROM_PAGE_SIZE, 'O'));
    }
}

}  // namespace

namespace {

// A pause between the page-write command and the first byte of the walk's
// first page ends the load before it takes anything: that page reads back
// as it was once, which is no write protection; the next try writes it.
TEST_F(FlashPartWalk, AFirstPageThatTookNothingOnceIsWrittenAgainNotCalledProtected) {
    const std::vector<std::uint8_t> before = patternBytes(WINDOW_SIZE, 3);
    std::vector<std::uint8_t> image = before;
    image[0x0010] ^= 0xFF;
    sim::FlashFaults faults;
    faults.stalls = {{3 + 1, 200}};  // the first page byte, held past the 150 us byte-load time
    start(before, faults);
    std::string marks;
    const PageWalkResult result = walk(*defaultFlashPart(), image, &marks);
    EXPECT_EQ(result.writeProtected, 0);
    EXPECT_EQ(result.pagesRetried, 1u);
    EXPECT_EQ(marks.substr(0, 2), "O.");
    EXPECT_EQ(machine->eprom(CARD_SLOT), image);
}

}  // namespace
