// Two cards, each with its Orbel companion: the run corrects the opened
// card's own companion, whatever its index among the companions, and does not
// touch the other card's.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "run_fixture.h"
#include "support/capture.h"

namespace {

// The card listed first (a KA) sits on bus 2, so device 0's companion is the
// second one the PCI BIOS finds. Both companions disagree with their card in
// bit 17.
const char* const kTwoCardsWithCompanions = R"(
[bios]
last_bus = 2

[[device]]
slot = "00:00.0"
kind = "plain"
vendor = 0x8086
device_id = 0x1237
class_code = 0x060000

[[device]]
slot = "01:00.0"
vendor = 0x7A7A
device_id = 0x0044
command = 0x0003
bars = [0xF6000000, 0xE8000008, 0xE9000008, 0xF6020000, 0xF6040000]
rom = 0

[device.eprom_image]
device_id = 0x0044

[[device]]
slot = "01:00.1"
vendor = 0x7A7A
device_id = 0x0041
class_code = 0x068000
bars = [0xF6120000, 0, 0, 0, 0]

[[device]]
slot = "02:00.0"
vendor = 0x7A7A
device_id = 0x0042
command = 0x0003
bars = [0xF4000000, 0xE0000008, 0xE1000008, 0xF4020000, 0xF5000000]
rom = 0

[device.eprom_image]
version_minor = 0

[[device]]
slot = "02:00.1"
vendor = 0x7A7A
device_id = 0x0041
class_code = 0x068000
bars = [0xF4A20000, 0, 0, 0, 0]
)";

// One configuration access of the trace: function (AL), slot (BX), register (DI), value (CX).
struct ConfigCall {
    unsigned function;
    unsigned slot;
    unsigned registerNumber;
    unsigned value;
};

std::vector<ConfigCall> configCalls(const std::string& tracePath) {
    std::vector<ConfigCall> calls;
    std::ifstream trace(tracePath);
    std::string line;
    while (std::getline(trace, line)) {
        auto in = line.find(" in[");
        if (line.find(" bios ") == std::string::npos || in == std::string::npos) continue;
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
        if (std::sscanf(line.c_str() + in, " in[eax=%x ebx=%x ecx=%x edx=%x esi=%x edi=%x", &eax, &ebx, &ecx, &edx,
                        &esi, &edi) != 6) {
            continue;
        }
        unsigned function = eax & 0xFF;
        if (function >= 0x08 && function <= 0x0D) calls.push_back({function, ebx & 0xFFFF, edi & 0xFF, ecx});
    }
    return calls;
}

TEST(CompanionChoice, TheOpenedCardsOwnCompanionIsCorrectedAndTheOtherUntouched) {
    const std::string directory = makeTempDir();
    const std::string machine = directory + "/machine.toml";
    std::ofstream(machine) << kTwoCardsWithCompanions;
    const std::string trace = directory + "/trace.txt";
    SimRun r = runRomsmithSim(
        {"--machine", machine, "--trace", trace, "--", "-v0", "-d0", samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(r.err, "\nFINISHED\n" + kLastWordWritten);

    constexpr unsigned OWN_COMPANION = 0x0201;
    constexpr unsigned OTHER_CARD = 0x0100, OTHER_COMPANION = 0x0101;
    bool ownCompanionRead = false;
    std::vector<unsigned> ownCompanionWrites;
    for (const ConfigCall& call : configCalls(trace)) {
        EXPECT_NE(call.slot, OTHER_COMPANION) << "access to the other card's companion, register " << call.registerNumber;
        EXPECT_NE(call.slot, OTHER_CARD) << "access to the other card, register " << call.registerNumber;
        if (call.slot != OWN_COMPANION) continue;
        EXPECT_EQ(call.registerNumber, 0x10u);
        if (call.function == 0x0A) ownCompanionRead = true;
        if (call.function == 0x0D) ownCompanionWrites.push_back(call.value);
    }
    EXPECT_TRUE(ownCompanionRead);
    // Bit 17 of 0xF4A20000 disagrees with the card's 0xF4000000: moved onto the
    // card's dummy range, BAR4.
    EXPECT_EQ(ownCompanionWrites, std::vector<unsigned>{0xF5000000u});
}

}  // namespace
