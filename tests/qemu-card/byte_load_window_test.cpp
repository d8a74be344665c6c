// The part's own byte-load window (150 us) on a real kernel: the real
// romsmith writes the sample onto a blank part in a QEMU guest, where a pause
// between two stores of a page load is often longer, so some loads are cut
// short and the program writes those pages again. How often is a figure,
// printed, never asserted; what must hold whatever the pauses is the
// program's word: status 0 exactly when the EPROM holds what romsmith-sim
// writes on the same machine, where nothing pauses.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "card_guest.h"
#include "guest_image.h"
#include "oracle_run.h"
#include "write_time.h"

namespace {

constexpr double BYTE_LOAD_WINDOW_US = 150;

// The walk's marks: the lines of standard error made of '.', 'O' and 'X' only.
unsigned badMarks(const std::string& err) {
    std::istringstream lines(err);
    unsigned bad = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find_first_not_of(".OX") == std::string::npos) {
            for (char mark : line) bad += mark == 'X' ? 1 : 0;
        }
    }
    return bad;
}

// The number before `after` in `text`, -1 when `after` is not there.
long numberBefore(const std::string& text, const std::string& after) {
    const std::size_t at = text.find(after);
    if (at == std::string::npos) return -1;
    std::size_t from = at;
    while (from > 0 && text[from - 1] >= '0' && text[from - 1] <= '9') --from;
    return from == at ? -1 : std::stol(text.substr(from, at - from));
}

// A number of the report's device at `slot`; 0 when absent.
long reportNumber(const std::string& json, const std::string& slot, const std::string& key) {
    const std::string digits = reportField(json, slot, key);
    return digits.empty() ? 0 : std::stol(digits);
}

// Where QEMU's processor thread and romsmith-card run: kept together on one
// processor (romsmith-card's own placement), where a hand-over costs far
// less, or left to the host's scheduler.
enum class Placement { Together, LeftAlone };

class RealisticByteLoadWindow : public ::testing::TestWithParam<Placement> {};

TEST_P(RealisticByteLoadWindow, TheProgramsWordHoldsAndTheShareOfCutLoadsIsPrinted) {
    CardGuestRequest request;
    request.machine = std::string(MACHINES_DIR) + "/realistic-window.toml";
    request.image = std::string(SAMPLES_DIR) + "/corvanta-ka-v1.1.rom";
    request.trace = true;
    request.placementLeftAlone = GetParam() == Placement::LeftAlone;
    const CardGuestRun guest = runCardGuest(request);
    if (!guest.skipReason.empty()) {
        GTEST_SKIP() << guest.skipReason;
    }
    ASSERT_EQ(guest.failure, "");
    const OracleRun oracle =
        runOracle(oracleMachine(request.machine, guest, guest.work), "", request.image, {}, {}, guest.work);
    ASSERT_EQ(oracle.failure, "");
    ASSERT_EQ(oracle.status, 0) << oracle.err;

    const std::string err = decodeBase64(guest.reports.at("romsmith-stderr"));
    const bool succeeded = guest.reports.at("romsmith") == "exit=0";
    EXPECT_EQ(succeeded, guest.eprom == oracle.eprom) << err;
    const unsigned bad = badMarks(err);
    EXPECT_EQ(succeeded, bad == 0 && err.find("where the walk stopped") == std::string::npos) << err;

    const std::string card = std::string(SERVED_DEVICE) + ".0";
    const long loads = reportNumber(guest.reportJson, card, "pages_programmed");
    const long cutShort = reportNumber(guest.reportJson, card, "page_loads_cut_short");
    const AccessCost gaps = storeGaps(guest.tracePath, BYTE_LOAD_WINDOW_US);
    const long retried = numberBefore(err, " retried)");  // told only by a run that succeeded
    const std::string retriedText = retried >= 0 ? std::to_string(retried) : "not told (the run failed)";
    const std::string placement =
        request.placementLeftAlone ? "QEMU and the server anywhere"
        : guest.processor >= 0     ? "QEMU and the server on one processor, " + std::to_string(guest.processor)
                                   : "QEMU and the server on one processor, romsmith-card's choice";
    char figure[640];
    std::snprintf(figure, sizeof figure,
                  "byte-load window %.0f us in the guest (%s): %ld page loads, %ld cut short (%.1f%%); pages retried "
                  "and right: %s; pages still bad after the tries: %u of 256 (%.1f%%)%s; romsmith %s; store "
                  "gaps longer than the window: %llu of the %llu traced (median %.1f us, longest %.1f us)",
                  BYTE_LOAD_WINDOW_US,
                  placement.c_str(),
                  loads, cutShort, loads > 0 ? 100.0 * cutShort / loads : 0.0,
                  retriedText.c_str(), bad, 100.0 * bad / 256,
                  err.find("where the walk stopped") != std::string::npos ? ", the walk stopped" : "",
                  guest.reports.at("romsmith").c_str(), static_cast<unsigned long long>(gaps.longerThanBound),
                  static_cast<unsigned long long>(gaps.samples), gaps.medianUs, gaps.maxUs);
    std::printf("%s\n", figure);
    RecordProperty("byte_load_window", figure);
}

INSTANTIATE_TEST_SUITE_P(Placements, RealisticByteLoadWindow,
                         ::testing::Values(Placement::Together, Placement::LeftAlone),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                             return info.param == Placement::LeftAlone ? "LeftToTheScheduler" : "OneProcessor";
                         });

}  // namespace
