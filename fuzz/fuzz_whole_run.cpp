// Fuzzes a whole run on the virtual PC of the fault tests: the input chooses
// the options, a fault plan (a failing PCI BIOS call, a refused mapping,
// flash faults, the part's timings) and the image, either a generated valid
// image with fuzzed bytes and its checksum made right, or raw bytes. Every run
// is judged by the fault matrix's invariants.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "eprom/page_programming.h"
#include "faults/fault_run.h"
#include "faults/invariants.h"
#include "fuzz_output.h"
#include "support/capture.h"

namespace {

constexpr std::uint32_t MAX_IMAGE_LENGTH = 8192;  // keeps a run short enough to fuzz

std::vector<std::string> fuzzedOptions(FuzzedDataProvider& input) {
    std::vector<std::string> options;
    if (input.ConsumeBool()) options.push_back("-a");
    if (input.ConsumeBool()) options.push_back("-r");
    if (input.ConsumeBool()) options.push_back("-&");
    // Verbosity 1 to 3: the invariants read the progress marks.
    options.push_back("-v" + std::to_string(input.ConsumeIntegralInRange<int>(1, 3)));
    if (input.ConsumeBool()) options.push_back("-s" + std::to_string(input.ConsumeIntegral<std::uint16_t>()));
    if (input.ConsumeBool()) options.push_back("-b" + std::to_string(input.ConsumeIntegral<std::uint16_t>()));
    if (input.ConsumeBool()) options.push_back("-m" + std::to_string(input.ConsumeIntegralInRange<int>(0, 300)));
    // Any device number but 1, the machine's second card, which the
    // invariants take for a device the run must leave alone. The machine has
    // two cards, so a run without -d ends after the search: most runs name
    // card 0.
    const int deviceNumbers[] = {2, 3, 7, 8, -1};
    const float draw = input.ConsumeProbability<float>();
    if (draw < 0.1f) {
        options.push_back("-d" + std::to_string(input.PickValueInArray(deviceNumbers)));
    } else if (draw < 0.95f) {
        options.push_back("-d0");
    }
    return options;
}

// A write cycle costs the walk a poll of the part per microsecond of it, on
// every try of every page (256 pages for an image shorter than 32 KB, which
// is extended to it; three tries where the read-back is bad on every page). The cycles stay short enough that the worst input runs well within
// a second: an ordinary cycle of at most 1 ms, a slow one on every page of at
// most 1.5 ms or past the polling limit (which stops the walk at its first
// page), and on one page any length.
constexpr std::uint32_t LONGEST_CYCLE_US = 1000;
constexpr std::uint32_t LONGEST_SLOW_CYCLE_ON_EVERY_PAGE_US = 1500;

std::uint32_t slowCycleUs(FuzzedDataProvider& input, int page) {
    if (page >= 0) return input.ConsumeIntegralInRange<std::uint32_t>(1000, 150000);
    return input.ConsumeBool()
               ? input.ConsumeIntegralInRange<std::uint32_t>(1000, LONGEST_SLOW_CYCLE_ON_EVERY_PAGE_US)
               : input.ConsumeIntegralInRange<std::uint32_t>(DATA_POLLING_LIMIT_US + 1, 150000);
}

void addFaults(FuzzedDataProvider& input, sim::MachineDescription& machine) {
    if (input.ConsumeBool()) {
        sim::BiosFault fault;
        const std::uint8_t functions[] = {0x01, 0x02, 0x09, 0x0A, 0x0C, 0x0D};
        fault.function = input.PickValueInArray(functions);
        const std::uint8_t statuses[] = {0x81, 0x83, 0x86, 0x87, 0x88};
        fault.status = input.PickValueInArray(statuses);
        fault.nth = input.ConsumeIntegralInRange<std::uint32_t>(0, 12);
        machine.biosFaults.push_back(fault);
    }
    if (input.ConsumeBool()) {
        machine.mappingFaults.push_back({std::nullopt, input.ConsumeIntegralInRange<std::uint32_t>(0, 3)});
    }
    sim::DeviceDescription& card = faults::cardOf(machine);
    card.flash.timings.writeCycleUs = input.ConsumeIntegralInRange<std::uint32_t>(100, LONGEST_CYCLE_US);
    // The second card is written when the first is not found; its part is as quick.
    for (sim::DeviceDescription& device : machine.devices) device.flash.timings = card.flash.timings;
    sim::FlashFaults& flash = card.flashFaults;
    int faultCount = input.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < faultCount; ++i) {
        int page = input.ConsumeIntegralInRange<int>(-1, static_cast<int>(faults::WALK_PAGES) - 1);
        switch (input.ConsumeIntegralInRange<int>(0, 4)) {
            case 0:
                flash.stuckBits.push_back({input.ConsumeIntegralInRange<std::uint32_t>(0, sim::EPROM_SIZE - 1),
                                           input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()});
                break;
            case 1: flash.hangingWriteCycle = {true, page}; break;
            case 2:
                flash.slowWriteCycle = {true, page};
                flash.slowWriteCycleUs = slowCycleUs(input, page);
                break;
            case 3:
                flash.badReadback = {true, page};
                flash.badReadbackMask = input.ConsumeIntegralInRange<std::uint8_t>(1, 0x7F);
                break;
            default:
                flash.stalls.push_back({input.ConsumeIntegralInRange<std::uint64_t>(1, 70 * 131),
                                        input.ConsumeIntegralInRange<std::uint32_t>(0, 2000)});
        }
    }
}

std::vector<std::uint8_t> fuzzedImage(FuzzedDataProvider& input) {
    if (input.ConsumeProbability<float>() < 0.2f) {
        return input.ConsumeBytes<std::uint8_t>(MAX_IMAGE_LENGTH);
    }
    sim::BiosImageSpec spec;
    spec.length = input.ConsumeIntegralInRange<std::uint32_t>(sim::BIOS_IMAGE_MIN_LENGTH, MAX_IMAGE_LENGTH);
    spec.versionMajor = input.ConsumeIntegral<std::uint8_t>();
    if (input.ConsumeBool()) spec.deviceId = input.ConsumeIntegral<std::uint16_t>();
    std::vector<std::uint8_t> image = sim::makeBiosImage(spec);
    while (input.remaining_bytes() >= 3) {
        std::uint16_t at = input.ConsumeIntegral<std::uint16_t>();
        image[at % image.size()] = input.ConsumeIntegral<std::uint8_t>();
    }
    image[6] = sim::biosChecksumByte(image);
    return image;
}

// The fault plan in words, for a finding's report.
std::string planText(const sim::MachineDescription& machine) {
    std::string text;
    for (const sim::BiosFault& f : machine.biosFaults) {
        text += "BIOS function " + std::to_string(f.function) + " call " + std::to_string(f.nth) + " fails with " +
                std::to_string(f.status) + "\n";
    }
    for (const sim::MappingFault& f : machine.mappingFaults) text += "mapping " + std::to_string(f.nth) + " refused\n";
    const sim::DeviceDescription& card = faults::cardOf(const_cast<sim::MachineDescription&>(machine));
    const sim::FlashFaults& flash = card.flashFaults;
    text += "write cycle " + std::to_string(card.flash.timings.writeCycleUs) + " us\n";
    for (const sim::StuckBits& s : flash.stuckBits) {
        text += "stuck bits at " + std::to_string(s.offset) + " mask " + std::to_string(s.mask) + "\n";
    }
    if (flash.hangingWriteCycle.enabled) text += "hanging cycle, page " + std::to_string(flash.hangingWriteCycle.page) + "\n";
    if (flash.slowWriteCycle.enabled) {
        text += "slow cycle, page " + std::to_string(flash.slowWriteCycle.page) + ", " +
                std::to_string(flash.slowWriteCycleUs) + " us\n";
    }
    if (flash.badReadback.enabled) text += "bad read-back, page " + std::to_string(flash.badReadback.page) + "\n";
    for (const sim::BusStall& s : flash.stalls) {
        text += "stall before store " + std::to_string(s.beforeStore) + ", " + std::to_string(s.us) + " us\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> options = fuzzedOptions(input);
    sim::MachineDescription machine = faults::normalMachine();
    addFaults(input, machine);
    std::vector<std::uint8_t> image = fuzzedImage(input);

    // Named relative to the working directory: an argument that begins with
    // '/' is an option.
    static const std::string path = std::filesystem::relative(makeTempDir() + "/fuzzed.rom").string();
    faults::RunRecord run = faults::runImage(machine, options, image, path);
    faults::InvariantReport report = faults::checkInvariants(run);
    if (!report.broken.empty()) {
        std::string options_;
        for (const std::string& option : options) options_ += option + " ";
        fuzzFinding("broken: " + report.broken.front() + "\noptions: " + options_ + "\nfaults:\n" + planText(machine) +
                    "stdout:\n" + run.out +
                    "stderr:\n" + run.err);
    }
    return 0;
}
