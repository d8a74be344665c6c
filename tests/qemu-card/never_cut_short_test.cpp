// What a real kernel does around the real romsmith while it writes the
// EPROM cannot cut the write short. A signal, sent by the guest's init once
// the walk's marks show pages being written, is held until the write is
// finished and the card's window put back, then named; an output that closes
// after ten bytes only loses the lines. Everything else is what romsmith-sim
// says and leaves for the same write undisturbed: the messages, the EPROM
// byte for byte, the card's registers, and status 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_guest.h"
#include "guest_image.h"
#include "oracle_run.h"

namespace {

const char* const SAMPLE = SAMPLES_DIR "/corvanta-ka-v1.1.rom";
const std::vector<std::string> NO_BACKUP = {"--no-backup"};

std::string withoutLine(std::string text, const std::string& line) {
    const std::size_t at = text.find(line);
    return at == std::string::npos ? text : text.erase(at, line.size());
}

void expectRegistersAsTheOracleLeftThem(const CardGuestRun& guest, const OracleRun& oracle) {
    for (const char* function : {"0", "1"}) {
        const std::string seen = std::string(GUEST_DEVICE) + "." + function;
        EXPECT_EQ(reportedConfig(guestConfig(guest, "after", "0000:" + seen)),
                  reportField(oracle.reportJson, seen, "config_after"))
            << seen;
    }
}

class SignalDuringTheWrite : public ::testing::TestWithParam<const char*> {};

TEST_P(SignalDuringTheWrite, TheWriteFinishesAndTheSignalIsNamedAfter) {
    const std::string signal = GetParam();
    CardGuestRequest request;
    request.machine = std::string(MACHINES_DIR) + "/card-and-companion.toml";
    request.image = SAMPLE;
    request.hostOptions = NO_BACKUP;
    request.signalDuringWrite = signal;
    const CardGuestRun guest = runCardGuest(request);
    if (!guest.skipReason.empty()) {
        GTEST_SKIP() << guest.skipReason;
    }
    ASSERT_EQ(guest.failure, "");
    const OracleRun oracle = runOracle(oracleMachine(request.machine, guest, guest.work), "", request.image,
                                       request.hostOptions, {}, guest.work);
    ASSERT_EQ(oracle.failure, "");
    ASSERT_EQ(oracle.status, 0) << oracle.err;

    const std::string err = decodeBase64(guest.reports.at("romsmith-stderr"));
    const std::string named = "romsmith: SIG" + signal +
                              " came while the EPROM was being written; it waited until the write was finished "
                              "and the card's EPROM window put back\n";
    EXPECT_EQ(guest.reports.at("romsmith"), "exit=0") << err;
    EXPECT_NE(err.find(named), std::string::npos) << err;
    EXPECT_EQ(withoutLine(err, named), oracle.err);
    EXPECT_EQ(decodeBase64(guest.reports.at("romsmith-stdout")), oracle.out);
    EXPECT_TRUE(guest.eprom == oracle.eprom) << "the EPROM is not the one the whole write leaves";
    expectRegistersAsTheOracleLeftThem(guest, oracle);
}

TEST(OutputClosedDuringTheWrite, OnlyTheLinesAreLost) {
    CardGuestRequest request;
    request.machine = std::string(MACHINES_DIR) + "/card-and-companion.toml";
    request.image = SAMPLE;
    request.hostOptions = NO_BACKUP;
    request.outputClosedEarly = true;
    const CardGuestRun guest = runCardGuest(request);
    if (!guest.skipReason.empty()) {
        GTEST_SKIP() << guest.skipReason;
    }
    ASSERT_EQ(guest.failure, "");
    const OracleRun oracle = runOracle(oracleMachine(request.machine, guest, guest.work), "", request.image,
                                       request.hostOptions, {}, guest.work);
    ASSERT_EQ(oracle.failure, "");
    ASSERT_EQ(oracle.status, 0) << oracle.err;

    EXPECT_EQ(guest.reports.at("romsmith"), "exit=0");
    EXPECT_EQ(decodeBase64(guest.reports.at("romsmith-stdout")).size(), 10u) << "head did not end the output";
    EXPECT_TRUE(guest.eprom == oracle.eprom) << "the EPROM is not the one the whole write leaves";
    expectRegistersAsTheOracleLeftThem(guest, oracle);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheWrite, ::testing::Values("INT", "TERM"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
