// What a real kernel does around the real romsmith while it writes the
// EPROM cannot cut the write short. A signal, sent by the guest's init once
// the walk's marks show pages being written, is held until the write is
// finished and the card's window put back, then named; an output that closes
// after ten bytes only loses the lines. Everything else is what romsmith-sim
// says and leaves for the same write undisturbed: the messages, the EPROM
// byte for byte, the card's registers, and status 0.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "card_guest.h"
#include "guest_image.h"
#include "oracle_run.h"

namespace {

std::string withoutLine(std::string text, const std::string& line) {
    const std::size_t at = text.find(line);
    return at == std::string::npos ? text : text.erase(at, line.size());
}

// The sample written onto a blank part in the guest, disturbed as `disturb`
// says, and by the oracle undisturbed.
class DisturbedWrite {
  public:
    explicit DisturbedWrite(const std::function<void(CardGuestRequest&)>& disturb) {
        request_.machine = std::string(MACHINES_DIR) + "/card-and-companion.toml";
        request_.image = std::string(SAMPLES_DIR) + "/corvanta-ka-v1.1.rom";
        request_.hostOptions = {"--no-backup"};
        disturb(request_);
        guest = runCardGuest(request_);
        if (guest.skipReason.empty() && guest.failure.empty()) {
            oracle = runOracle(oracleMachine(request_.machine, guest, guest.work), "", request_.image,
                               request_.hostOptions, {}, guest.work);
        }
    }

    // What stands in the way of comparing the two runs; "" when nothing does.
    std::string failure() const {
        if (!guest.failure.empty()) return guest.failure;
        if (!oracle.failure.empty()) return oracle.failure;
        return oracle.status == 0 ? "" : "the oracle's write failed:\n" + oracle.err;
    }

    // The parts of an undisturbed write that no disturbance may change.
    void expectTheUndisturbedWritesEnd() const {
        EXPECT_EQ(guest.reports.at("romsmith"), "exit=0") << decodeBase64(guest.reports.at("romsmith-stderr"));
        EXPECT_TRUE(guest.eprom == oracle.eprom) << "the EPROM is not the one the whole write leaves";
        for (const char* function : {"0", "1"}) {
            const std::string seen = std::string(GUEST_DEVICE) + "." + function;
            EXPECT_EQ(reportedConfig(guestConfig(guest, "after", "0000:" + seen)),
                      reportField(oracle.reportJson, seen, "config_after"))
                << seen;
        }
    }

    CardGuestRun guest;
    OracleRun oracle;

  private:
    CardGuestRequest request_;
};

class SignalDuringTheWrite : public ::testing::TestWithParam<const char*> {};

TEST_P(SignalDuringTheWrite, TheWriteFinishesAndTheSignalIsNamedAfter) {
    const std::string signal = GetParam();
    const DisturbedWrite run([&](CardGuestRequest& request) { request.signalDuringWrite = signal; });
    if (!run.guest.skipReason.empty()) {
        GTEST_SKIP() << run.guest.skipReason;
    }
    ASSERT_EQ(run.failure(), "");
    run.expectTheUndisturbedWritesEnd();
    const std::string err = decodeBase64(run.guest.reports.at("romsmith-stderr"));
    const std::string named = "romsmith: SIG" + signal +
                              " came while the EPROM was being written; it waited until the write was finished "
                              "and the card's EPROM window put back\n";
    EXPECT_NE(err.find(named), std::string::npos) << err;
    EXPECT_EQ(withoutLine(err, named), run.oracle.err);
    EXPECT_EQ(decodeBase64(run.guest.reports.at("romsmith-stdout")), run.oracle.out);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheWrite, ::testing::Values("INT", "TERM"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(OutputClosedDuringTheWrite, OnlyTheLinesAreLost) {
    const DisturbedWrite run([](CardGuestRequest& request) { request.outputClosedEarly = true; });
    if (!run.guest.skipReason.empty()) {
        GTEST_SKIP() << run.guest.skipReason;
    }
    ASSERT_EQ(run.failure(), "");
    run.expectTheUndisturbedWritesEnd();
    EXPECT_EQ(decodeBase64(run.guest.reports.at("romsmith-stdout")).size(), 10u) << "head did not end the output";
}

}  // namespace
