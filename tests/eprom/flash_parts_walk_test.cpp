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

    // The walk of `image` as `part` (-a when `updateAll`); the marks it
    // printed in `marks`, without the lines between them.
    PageWalkResult walk(const FlashPart& part, std::vector<std::uint8_t> image, std::string* marks = nullptr,
                        int updateAll = 0) {
        PageWalkResult result{};
        const ProgrammingSettings settings = {updateAll, 1, nullptr, &part};
        CapturedOutput output = captureOutput([&] {
            programImage(bus(), static_cast<std::int32_t>(image.size()), image.data(), settings, &result);
        });
        if (marks != nullptr) {
            marks->clear();
            for (char c : output.err) {
                if (c == '.' || c == 'O' || c == 'X') *marks += c;
            }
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
    EXPECT_EQ(result.pagesRetried, 0u) << "a healthy part takes every page or sector at the first try";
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
    EXPECT_EQ(result.pagesRetried, 0u);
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
    if (part.method == FLASH_SECTOR_ERASE) {
        EXPECT_LE(result.bytesProgrammed, SECTOR_WRITE_TRIES) << "each try gives up at the first byte not taken";
        EXPECT_LE(result.sectorsErased, SECTOR_WRITE_TRIES);
    }
}

// A first page or sector that takes the bytes but never reads back right
// stops the walk there, whatever the part: nothing after it is stored.
TEST_P(FlashPartWalk, AFirstPageOrSectorThatNeverReadsBackRightStopsTheWalk) {
    const FlashPart& part = *GetParam();
    const std::vector<std::uint8_t> before = patternBytes(WINDOW_SIZE, 90);
    const std::vector<std::uint8_t> image = patternBytes(WINDOW_SIZE, 3);
    sim::FlashFaults faults;
    faults.badReadback = {true, 0};  // the first 128 bytes, every time
    sim::FlashSettings flash;
    ASSERT_TRUE(sim::flashSettingsForPart(part.name, flash));
    start(before, faults, flash);
    std::string marks;
    const PageWalkResult result = walk(part, image, &marks);
    const std::uint32_t unit = std::max(eraseUnit(part), ROM_PAGE_SIZE);
    EXPECT_EQ(result.firstWriteFailed, 1);
    EXPECT_EQ(result.writeProtected, 0);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.stoppedAt, unit - ROM_PAGE_SIZE) << "the pages from the next unit on were not written";
    std::string expectedMarks(unit / ROM_PAGE_SIZE, 'O');
    expectedMarks[0] = 'X';
    EXPECT_EQ(marks, expectedMarks);
    const std::vector<std::uint8_t> after = machine->eprom(CARD_SLOT);
    EXPECT_TRUE(std::equal(before.begin() + unit, before.end(), after.begin() + unit)) << "nothing stored after it";
}

// Cells that no longer take a write: the same few bits wrong after every
// try name a failing part, never its write protection, whether the part
// took the rest of the page or sector (a first run) or the page already held
// the image but for those bits (the run after it); the walk goes on over the
// rest. A protected part asked to change two pages in one bit each is found
// at the second.
TEST_P(FlashPartWalk, CellsThatStayWrongAreAFailingPartAndNotItsWriteProtection) {
    const FlashPart& part = *GetParam();
    sim::FlashSettings flash;
    ASSERT_TRUE(sim::flashSettingsForPart(part.name, flash));
    const std::vector<std::uint8_t> image = patternBytes(WINDOW_SIZE, 3);
    constexpr std::uint32_t STUCK_AT = 0x1010;
    const auto stuckValue = static_cast<std::uint8_t>(~image[STUCK_AT] & 0x01);
    std::vector<std::uint8_t> leftByFirstRun = image;
    leftByFirstRun[STUCK_AT] = static_cast<std::uint8_t>((image[STUCK_AT] & ~0x01) | stuckValue);
    const struct {
        const char* name;
        std::vector<std::uint8_t> before;
    } cases[] = {
        {"the first run, the rest of the EPROM to write", patternBytes(WINDOW_SIZE, 90)},
        {"the next run, the image there but for the bit", leftByFirstRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FlashFaults faults;
        faults.stuckBits.push_back({STUCK_AT, 0x01, stuckValue});
        start(c.before, faults, flash);
        const PageWalkResult result = walk(part, image);
        EXPECT_EQ(result.writeProtected, 0);
        EXPECT_EQ(result.firstWriteFailed, 0);
        EXPECT_TRUE(result.complete) << "the walk goes on past the failing page";
        EXPECT_EQ(result.otherBadWrites, 0u);
        ASSERT_EQ(result.stuckWrites, 1u);
        ASSERT_EQ(result.stuckByteCount, 1u);
        EXPECT_EQ(result.stuckBytes[0].offset, STUCK_AT);
        EXPECT_EQ(result.stuckBytes[0].mask, 0x01);
        EXPECT_EQ(result.stuckBytes[0].value, stuckValue);
        EXPECT_EQ(machine->eprom(CARD_SLOT), leftByFirstRun) << "every other byte written";
    }
    std::vector<std::uint8_t> twoBits = image;
    for (std::uint32_t offset : {0x1010u, 0x9010u}) twoBits[offset] ^= 0x01;
    flash.writeProtected = true;
    start(image, {}, flash);
    const PageWalkResult protectedWalk = walk(part, twoBits);
    EXPECT_EQ(protectedWalk.writeProtected, 1) << "the second page that took nothing shows it";
    EXPECT_FALSE(protectedWalk.complete);
    ASSERT_GE(protectedWalk.badPageCount, 2u);
    EXPECT_EQ(protectedWalk.badPages[protectedWalk.badPageCount - 1], 0x9000u);
    EXPECT_EQ(machine->eprom(CARD_SLOT), image) << "the EPROM as it was";
}

INSTANTIATE_TEST_SUITE_P(EveryPart, FlashPartWalk, ::testing::ValuesIn(everyPart()), partName);

// A sector-erase part's walk when one sector's erase never ends, or its first
// byte program comes out wrong once. Nothing of a hung sector is read back,
// so every page of it is bad, also one that held the image already (-a) or
// that did not differ (the erase may have cleared it), and the walk stops
// there, its last page the one it stopped at; the one-off fault is mended by
// the sector's second try.
TEST_F(FlashPartWalk, AHungEraseFailsItsSectorAndAOneOffBadProgramIsTriedAgain) {
    const FlashPart& part = *findFlashPartByName("SST39SF010A");
    const std::uint32_t sector = part.sectorSize;
    const std::uint32_t pages = sector / ROM_PAGE_SIZE;
    const std::uint32_t length = 8 * sector;  // a 32 KB image: sector 7 its last
    const std::vector<std::uint8_t> image = patternBytes(length, 3);
    const std::vector<std::uint8_t> differs = patternBytes(WINDOW_SIZE, 90);
    // The image in place but for a byte of sector 0 (and one of sector 7).
    std::vector<std::uint8_t> holdsIt = differs;
    std::copy(image.begin(), image.end(), holdsIt.begin());
    holdsIt[10] ^= 0xFF;
    std::vector<std::uint8_t> holdsItButSector7 = holdsIt;
    holdsItButSector7[7 * sector + 300] ^= 0xFF;
    const auto marks = [](std::initializer_list<std::pair<std::uint32_t, char>> runs) {
        std::string text;
        for (const auto& [count, mark] : runs) text += std::string(count, mark);
        return text;
    };
    const struct {
        const char* what;
        const std::vector<std::uint8_t>& before;
        void (*fault)(sim::FlashFaults&);
        int updateAll;
        std::string marks;
        std::uint32_t stoppedAt;
        std::uint32_t retried;  // pages of the sector that took a second try
    } cases[] = {
        {"the erase of sector 7 hangs, with -a, the image in place", holdsIt,
         [](sim::FlashFaults& f) { f.hangingErase = {true, 7}; }, 1, marks({{7 * pages, 'O'}, {pages, 'X'}}),
         length - ROM_PAGE_SIZE, 0},
        {"the erase of sector 2 hangs, with -a, the image in place", holdsIt,
         [](sim::FlashFaults& f) { f.hangingErase = {true, 2}; }, 1, marks({{2 * pages, 'O'}, {pages, 'X'}}),
         3 * sector - ROM_PAGE_SIZE, 0},
        {"the erase of sector 7 hangs, one page of it differing", holdsItButSector7,
         [](sim::FlashFaults& f) { f.hangingErase = {true, 7}; }, 0,
         marks({{pages, 'O'}, {6 * pages, '.'}, {pages, 'X'}}), length - ROM_PAGE_SIZE, 0},
        {"the erase of sector 7 hangs, every page differing", differs,
         [](sim::FlashFaults& f) { f.hangingErase = {true, 7}; }, 0, marks({{7 * pages, 'O'}, {pages, 'X'}}),
         length - ROM_PAGE_SIZE, 0},
        {"the first byte program into sector 2 comes out wrong once", differs,
         [](sim::FlashFaults& f) { f.badProgramOnce = {true, 2}; }, 0, marks({{8 * pages, 'O'}}), length, pages},
        {"... into sector 0, the walk's first, with -a", holdsIt,
         [](sim::FlashFaults& f) { f.badProgramOnce = {true, 0}; }, 1, marks({{8 * pages, 'O'}}), length, pages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::FlashSettings flash;
        ASSERT_TRUE(sim::flashSettingsForPart(part.name, flash));
        sim::FlashFaults faults;
        c.fault(faults);
        start(c.before, faults, flash);
        std::string shown;
        const PageWalkResult result = walk(part, image, &shown, c.updateAll);
        EXPECT_EQ(shown, c.marks);
        EXPECT_EQ(result.stoppedAt, c.stoppedAt);
        EXPECT_EQ(result.complete, c.stoppedAt >= length ? 1 : 0);
        EXPECT_EQ(result.badPageCount, static_cast<std::uint32_t>(std::count(c.marks.begin(), c.marks.end(), 'X')));
        EXPECT_EQ(result.pagesRetried, c.retried);
        EXPECT_EQ(result.firstWriteFailed, 0);
        if (c.retried != 0) {
            const std::vector<std::uint8_t> after = machine->eprom(CARD_SLOT);
            EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin())) << "the second try mends it";
        }
    }
}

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
        const FlashPart part = {.name = "other pages",
                                .maker = "test",
                                .manufacturerCode = 0x1F,
                                .deviceCode = 0x5D,
                                .sizeBytes = 64 * 1024,
                                .method = FLASH_PAGE_WRITE,
                                .pageSize = pageSize,
                                .writeCycleUs = 10000,
                                .datasheet = ""};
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
