// A PC starts with each sample on its card: the card served by romsmith-card
// is the guest's only display device, so its firmware (SeaBIOS) takes the
// BIOS in the EPROM as the boot VGA's option ROM and runs it before the
// kernel starts; the kernel must come up after it. Then a sample flashed by
// the real romsmith in a first boot is run by the firmware in a second.
#include <gtest/gtest.h>

#include <string>

#include "card_guest.h"

namespace {

constexpr const char* RAN_IT = "Running option rom at c000:0003";
constexpr const char* BAD_CHECKSUM = "Found option rom with bad checksum";

struct BootCase {
    const char* name;
    const char* sample;   // in samples/, put into the EPROM as it is
    const char* machine;  // in tests/qemu-card/machines: a card the sample is made for
    const char* verdict;  // how the firmware's log begins after it scanned for the VGA ROM
};

// The firmware runs only a ROM whose bytes over its own length (offset 2)
// add up to 0: not the sample with the bad checksum, nor the short sample
// as it stands, whose length covers 208 bytes past its end (the erased
// part's FF). Either way the PC must start.
const BootCase kSamples[] = {
    {"KaV11", "corvanta-ka-v1.1.rom", "card-and-companion.toml", RAN_IT},
    {"LwV20", "corvanta-lw-v2.0.rom", "lw-card-and-companion.toml", RAN_IT},
    {"KaBadChecksum", "corvanta-ka-bad-checksum.rom", "card-and-companion.toml", BAD_CHECKSUM},
    {"KaV11ShortAsItStands", "corvanta-ka-v1.1-short.rom", "card-and-companion.toml", BAD_CHECKSUM},
};

void PrintTo(const BootCase& c, std::ostream* out) {
    *out << c.name;
}

std::string machinePath(const char* machine) {
    return std::string(MACHINES_DIR) + "/" + machine;
}

// The card as the only display device, starting with `eprom` ("" for the
// machine's own, an erased part); `image` for romsmith, "" for none.
CardGuestRun bootWithTheCardAlone(const std::string& machine, const std::string& eprom, const std::string& image) {
    CardGuestRequest request;
    request.machine = machine;
    request.startingEprom = eprom;
    request.image = image;
    request.secondDisplay = false;
    return runCardGuest(request);
}

class SampleInTheEprom : public ::testing::TestWithParam<BootCase> {};

TEST_P(SampleInTheEprom, TheKernelComesUpAfterTheFirmwareTookIt) {
    const BootCase& c = GetParam();
    const CardGuestRun guest =
        bootWithTheCardAlone(machinePath(c.machine), std::string(SAMPLES_DIR) + "/" + c.sample, "");
    if (!guest.skipReason.empty()) {
        GTEST_SKIP() << guest.skipReason;
    }
    ASSERT_EQ(guest.failure, "");
    EXPECT_EQ(guest.reports.count("guest-up"), 1u) << guest.console;
    EXPECT_EQ(vgaRomVerdict(guest).rfind(c.verdict, 0), 0u) << guest.firmwareLog;
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleInTheEprom, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<BootCase>& info) { return info.param.name; });

// The short sample, which the firmware passes by as it stands: romsmith
// extends it with its pad byte and checksums it, and the firmware runs what
// it wrote.
TEST(FlashedSample, RunsInTheNextBoot) {
    const std::string machine = machinePath("card-and-companion.toml");
    const CardGuestRun first =
        bootWithTheCardAlone(machine, "", std::string(SAMPLES_DIR) + "/corvanta-ka-v1.1-short.rom");
    if (!first.skipReason.empty()) {
        GTEST_SKIP() << first.skipReason;
    }
    ASSERT_EQ(first.failure, "");
    ASSERT_EQ(first.reports.at("romsmith"), "exit=0") << first.console;
    EXPECT_EQ(vgaRomVerdict(first).find("option rom"), std::string::npos)
        << "an erased part holds no ROM to run:\n" << first.firmwareLog;

    const CardGuestRun second = bootWithTheCardAlone(machine, first.work + "/eprom.bin", "");
    ASSERT_EQ(second.failure, "");
    EXPECT_EQ(second.reports.count("guest-up"), 1u) << second.console;
    EXPECT_EQ(vgaRomVerdict(second), RAN_IT) << second.firmwareLog;
}

}  // namespace
