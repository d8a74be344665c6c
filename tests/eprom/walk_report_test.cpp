// What programImage tells besides the console: the per-page result, the
// sink's first-store hook (which may stop the walk before any store), its
// per-page notices and its summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eprom/page_programming.h"
#include "eprom_fixture.h"
#include "support/capture.h"

namespace {

// Everything a sink was told, in order.
struct SinkLog {
    // Returned by the first-store hook: 1 lets the walk go on, 0 stops it.
    int allowStore = 1;
    std::vector<std::uint32_t> firstStoreAsked;  // offsets
    std::vector<PageReport> pages;
    std::vector<PageWalkResult> summaries;
    std::size_t pagesBeforeFirstStore = 0;
    std::uint64_t writesBeforeFirstStore = 0;
};

// The sink carries this object's address as its context, and its captureless lambdas reach the log
// only through that. The object must stay where it is and outlive each walk that uses the sink.
struct LoggingSink {
    explicit LoggingSink(const sim::Machine* machine) : machine(machine) {}

    ProgrammingSink sink() {
        return ProgrammingSink{
            this,
            [](void* context, std::uint32_t offset) {
                auto* self = static_cast<LoggingSink*>(context);
                self->log.firstStoreAsked.push_back(offset);
                // Both counts are taken inside the hook, because after the walk they would include
                // the pages and write cycles that followed the question.
                self->log.pagesBeforeFirstStore = self->log.pages.size();
                self->log.writesBeforeFirstStore = self->machine->flashCounters(CARD_SLOT).writeCyclesStarted;
                return self->log.allowStore;
            },
            [](void* context, const PageReport& page) { static_cast<LoggingSink*>(context)->log.pages.push_back(page); },
            [](void* context, const PageWalkResult& result) {
                static_cast<LoggingSink*>(context)->log.summaries.push_back(result);
            },
            nullptr,
        };
    }

    const sim::Machine* machine;
    SinkLog log;
};

using WalkReportTest = EpromTest;

TEST_F(WalkReportTest, EachPageIsReportedWithItsMarkAndTheSummaryListsTheBadOnes) {
    // Page 0 equal to the part, page 1 good, page 2 comes out wrong inside, page 3 good.
    constexpr std::uint32_t PAGES = 4;
    std::vector<std::uint8_t> buffer = patternBytes(PAGES * ROM_PAGE_SIZE);
    const std::uint32_t stuck = 2 * ROM_PAGE_SIZE + 2;
    sim::FlashFaults faults;
    // The stuck level is the opposite of what the image wants in bit 4: 0x00 if the byte has the
    // bit set, 0x10 if it is clear. The page thus comes out wrong whatever the pattern holds. The
    // byte is the third of its page, so polling and the check of the last byte do not meet it.
    faults.stuckBits = {{stuck, 0x10, static_cast<std::uint8_t>(~buffer[stuck] & 0x10)}};
    // The part starts with the image's first page already in it, which makes page 0 the unchanged
    // one. The logger is built after this call, so that it takes the machine the fixture holds
    // from here on.
    start(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + ROM_PAGE_SIZE), faults);
    LoggingSink logging(machine.get());
    const ProgrammingSink sink = logging.sink();
    PageWalkResult result{};
    std::int32_t covered = 0;
    const CapturedOutput output = captureOutput(
        [&] { covered = programPages(static_cast<std::int32_t>(buffer.size()), buffer.data(), 0, &result, &sink); });

    EXPECT_EQ(output.err, ".OXO\n");
    EXPECT_EQ(covered, static_cast<std::int32_t>(PAGES * ROM_PAGE_SIZE));
    const SinkLog& log = logging.log;
    // One question for three programmed pages, with the offset of the first page that differs
    // rather than the start of the image.
    ASSERT_EQ(log.firstStoreAsked, std::vector<std::uint32_t>{ROM_PAGE_SIZE});
    EXPECT_EQ(log.pagesBeforeFirstStore, 1u) << "asked after the unchanged page, before the first programmed one";
    EXPECT_EQ(log.writesBeforeFirstStore, 0u);
    ASSERT_EQ(log.pages.size(), PAGES);
    const PageOutcome outcomes[] = {PAGE_UNCHANGED, PAGE_WRITTEN, PAGE_BAD, PAGE_WRITTEN};
    const char marks[] = {'.', 'O', 'X', 'O'};
    const std::uint32_t tries[] = {0, 1, PAGE_WRITE_TRIES, 1};  // the bad page is written again, twice
    for (std::uint32_t i = 0; i < PAGES; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.pages[i].offset, i * ROM_PAGE_SIZE);
        EXPECT_EQ(log.pages[i].outcome, outcomes[i]);
        EXPECT_EQ(log.pages[i].mark, marks[i]);
        EXPECT_EQ(log.pages[i].tries, tries[i]);
        EXPECT_EQ(result.pages[i], outcomes[i]);
    }
    ASSERT_EQ(log.summaries.size(), 1u);
    // The caller's result and the one handed to the summary hook must tell the same story.
    for (const PageWalkResult* r : {static_cast<const PageWalkResult*>(&result), &log.summaries[0]}) {
        EXPECT_EQ(r->stoppedAt, PAGES * ROM_PAGE_SIZE);
        EXPECT_EQ(r->pageCount, PAGES);
        // Pages 1, 2 and 3 count as written, the bad one included; only page 2 needed more than
        // one try.
        EXPECT_EQ(r->pagesWritten, 3u);
        EXPECT_EQ(r->pagesRetried, 1u);
        EXPECT_EQ(r->vetoed, 0);
        EXPECT_EQ(r->firstWriteFailed, 0);
        ASSERT_EQ(r->badPageCount, 1u);
        // Bad pages are listed by byte offset, not by page number.
        EXPECT_EQ(r->badPages[0], 2 * ROM_PAGE_SIZE);
    }
}

TEST_F(WalkReportTest, QuietWalkStillFindsABadLastByteButShowsNoMark) {
    verbosity = 0;
    std::vector<std::uint8_t> buffer = patternBytes(3 * ROM_PAGE_SIZE);
    sim::FlashFaults faults;
    faults.badReadback = {true, 1};
    // The mask touches bit 0 and leaves bit 7 alone, the bit that DATA# polling compares, so the
    // fault shows in the check of the byte and not as a write cycle that seems never to end.
    faults.badReadbackMask = 0x01;
    start({}, faults);
    LoggingSink logging(machine.get());
    const ProgrammingSink sink = logging.sink();
    PageWalkResult result{};
    captureOutput([&] { programPages(static_cast<std::int32_t>(buffer.size()), buffer.data(), 0, &result, &sink); });

    ASSERT_EQ(logging.log.pages.size(), 3u);
    EXPECT_EQ(logging.log.pages[0].outcome, PAGE_WRITTEN);
    EXPECT_EQ(logging.log.pages[1].outcome, PAGE_BAD);
    EXPECT_EQ(logging.log.pages[2].outcome, PAGE_WRITTEN);
    // With verbosity 0 the mark is a null character even for a bad page, so a sink has to judge a
    // page by its outcome.
    EXPECT_EQ(logging.log.pages[1].mark, '\0');
    ASSERT_EQ(result.badPageCount, 1u);
    EXPECT_EQ(result.badPages[0], ROM_PAGE_SIZE);
}

TEST_F(WalkReportTest, RefusedFirstStoreStopsTheWalkBeforeAnyStore) {
    const std::vector<std::uint8_t> before = patternBytes(ROM_PAGE_SIZE, 9);
    std::vector<std::uint8_t> buffer(before);  // page 0 unchanged
    const std::vector<std::uint8_t> rest = patternBytes(2 * ROM_PAGE_SIZE);
    buffer.insert(buffer.end(), rest.begin(), rest.end());
    start(before, {});
    LoggingSink logging(machine.get());
    logging.log.allowStore = 0;
    const ProgrammingSink sink = logging.sink();
    PageWalkResult result{};
    // Starts at a value no walk over this buffer should return, so the check below cannot pass on
    // an untouched variable.
    std::int32_t covered = -1;
    const CapturedOutput output = captureOutput(
        [&] { covered = programPages(static_cast<std::int32_t>(buffer.size()), buffer.data(), 0, &result, &sink); });

    // Covered stops at the refused page: one page out of the three in the buffer.
    EXPECT_EQ(covered, static_cast<std::int32_t>(ROM_PAGE_SIZE));
    EXPECT_EQ(output.err, ".\n");
    // Counts stores on the bus, so even a command sequence sent ahead of the question would show.
    EXPECT_EQ(countOf(sim::TraceKind::Write8), 0u);
    EXPECT_EQ(logging.log.firstStoreAsked.size(), 1u);
    EXPECT_EQ(result.vetoed, 1);
    EXPECT_EQ(result.stoppedAt, ROM_PAGE_SIZE);
    // Counts the pages the walk finished, not those of the image; the refused page is in neither
    // count.
    EXPECT_EQ(result.pageCount, 1u);
    EXPECT_EQ(result.pagesWritten, 0u);
    // The summary is sent for a stopped walk too.
    ASSERT_EQ(logging.log.summaries.size(), 1u);
    EXPECT_EQ(logging.log.summaries[0].vetoed, 1);
}

TEST_F(WalkReportTest, HookIsAskedOnceAndNotAtAllWhenNothingDiffers) {
    std::vector<std::uint8_t> buffer = patternBytes(3 * ROM_PAGE_SIZE);
    for (int updateAll : {0, 1}) {
        SCOPED_TRACE(updateAll);
        // Each pass starts from a part that already equals the image, so updateAll alone decides
        // whether anything is stored.
        start(buffer, {});
        LoggingSink logging(machine.get());
        const ProgrammingSink sink = logging.sink();
        captureOutput([&] { programPages(static_cast<std::int32_t>(buffer.size()), buffer.data(), updateAll, nullptr, &sink); });
        // With updateAll set, all three pages are stored but only offset 0 is asked about. The
        // null result shows that the sink works without one.
        EXPECT_EQ(logging.log.firstStoreAsked, updateAll ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{});
        EXPECT_EQ(logging.log.pages.size(), 3u);
    }
}

}  // namespace
