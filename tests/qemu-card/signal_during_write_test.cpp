// A signal while the real romsmith writes the EPROM on a real kernel: the
// guest's init sends it once the walk's marks show that pages are being
// written. The program holds it until the write is finished and the card's
// window put back, then names it; everything else is what romsmith-sim says
// and leaves for the same write where no signal comes: the messages, the
// EPROM byte for byte, the card's registers, and status 0.
#include <gtest/gtest.h>

#include <string>

#include "card_guest.h"
#include "guest_image.h"
#include "oracle_run.h"

namespace {

std::string withoutLine(std::string text, const std::string& line) {
    const std::size_t at = text.find(line);
    return at == std::string::npos ? text : text.erase(at, line.size());
}

class SignalDuringTheWrite : public ::testing::TestWithParam<const char*> {};

TEST_P(SignalDuringTheWrite, TheWriteFinishesAndTheSignalIsNamedAfter) {
    const std::string signal = GetParam();
    CardGuestRequest request;
    request.machine = std::string(MACHINES_DIR) + "/card-and-companion.toml";
    request.image = std::string(SAMPLES_DIR) + "/corvanta-ka-v1.1.rom";
    request.hostOptions = {"--no-backup"};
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
    for (const char* function : {"0", "1"}) {
        const std::string seen = std::string(GUEST_DEVICE) + "." + function;
        const std::string text = reportedConfig(guestConfig(guest, "after", "0000:" + seen));
        EXPECT_EQ(text, reportField(oracle.reportJson, seen, "config_after")) << seen;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheWrite, ::testing::Values("INT", "TERM"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
