// What a real kernel does around the real romsmith while it writes the
// EPROM cannot cut the write short. A signal, sent by the guest's init once
// the walk's marks show pages being written, is held until the write is
// finished and the card's window put back, then named; an output that closes
// after ten bytes only loses the lines. Everything else is what romsmith-sim
// says and leaves for the same write undisturbed: the messages, the EPROM
// byte for byte, the card's registers, and status 0.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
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

// A signal as the guest's kill sends it and as romsmith names it: a
// terminal's, a user's, a timer's, a real-time one (by number: the guest's C
// library numbers SIGRTMIN as romsmith's own does, 34). The guest's shell
// starts romsmith with `&`, which leaves SIGINT ignored, as every POSIX
// shell does for a background job without job control: romsmith leaves it
// so, and the write runs on as undisturbed, with no line (`named` null).
struct SentSignal {
    const char* sent;
    const char* named;
};

void PrintTo(const SentSignal& signal, std::ostream* out) { *out << signal.sent; }

class SignalDuringTheWrite : public ::testing::TestWithParam<SentSignal> {};

TEST_P(SignalDuringTheWrite, TheWriteFinishesAndTheSignalIsNamedAfter) {
    const SentSignal signal = GetParam();
    const DisturbedWrite run([&](CardGuestRequest& request) { request.signalDuringWrite = signal.sent; });
    if (!run.guest.skipReason.empty()) {
        GTEST_SKIP() << run.guest.skipReason;
    }
    ASSERT_EQ(run.failure(), "");
    run.expectTheUndisturbedWritesEnd();
    const std::string err = decodeBase64(run.guest.reports.at("romsmith-stderr"));
    const std::string named = signal.named == nullptr
                                  ? ""
                                  : "romsmith: " + std::string(signal.named) +
                                        " came while the EPROM was being written; it waited until the write was "
                                        "finished and the card's EPROM window put back\n";
    EXPECT_NE(err.find(named), std::string::npos) << err;
    EXPECT_EQ(withoutLine(err, named), run.oracle.err);
    EXPECT_EQ(decodeBase64(run.guest.reports.at("romsmith-stdout")), run.oracle.out);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheWrite,
                         ::testing::Values(SentSignal{"TERM", "SIGTERM"}, SentSignal{"HUP", "SIGHUP"},
                                           SentSignal{"USR1", "SIGUSR1"}, SentSignal{"ALRM", "SIGALRM"},
                                           SentSignal{"36", "SIGRTMIN+2"}, SentSignal{"INT", nullptr}),
                         [](const ::testing::TestParamInfo<SentSignal>& info) {
                             if (info.param.named == nullptr) return std::string(info.param.sent) + "LeftIgnored";
                             std::string name;
                             for (const char* c = info.param.named + 3; *c != '\0'; ++c) {
                                 if (*c != '+') name += *c;
                             }
                             return name;
                         });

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
