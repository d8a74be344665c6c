// One run of the program on the virtual PC of the fault tests: a card with
// its companion chip, a second card and two other devices, an EPROM holding an older BIOS,
// and a new image to write with -a. A case adds faults to that machine; the
// run records what every invariant needs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/virtual_pc.h"

namespace faults {

constexpr sim::PciSlot CARD_SLOT{1, 0, 0};
constexpr sim::PciSlot COMPANION_SLOT{1, 0, 1};
constexpr sim::PciSlot OTHER_CARD_SLOT{0, 4, 0};  // a second card, device number 1
constexpr std::uint32_t IMAGE_LENGTH = 4000;  // a short image
// The pages a personalised image's walk covers: a short one is extended to 32 KB.
constexpr std::uint32_t WALK_PAGES = 0x8000 / 128;

using ConfigSpace = std::array<std::uint8_t, 256>;

// What a case must end with beyond the invariants, which every case meets.
enum class Ending {
    Any,         // the invariants alone judge it
    AllWritten,  // a transient fault: every page 'O', the image in the EPROM, status 0
    BadPage,     // a lasting fault: an 'X', "Error: ROM write failed", status 1
};

struct FaultCase {
    std::string name;
    sim::MachineDescription machine;
    Ending ending = Ending::Any;
    int pagesRetried = -1;  // with AllWritten: the walk's count of retried pages (-1: not checked)
};

struct RunRecord {
    std::uint32_t imagePages = 0;  // 128-byte pages the walk covers
    bool raw = false;              // -r: the image goes as read
    int status = 0;
    std::string out;
    std::string err;
    std::uint64_t virtualUs = 0;  // virtual time the run took
    double realSeconds = 0;
    std::vector<sim::TraceEvent> biosCalls;
    std::vector<sim::TraceEvent> mapRequests;
    std::vector<sim::PciSlot> slots;       // every device, in the machine's order
    std::vector<ConfigSpace> configBefore;  // per slot
    std::vector<ConfigSpace> configAfter;
    std::vector<std::uint8_t> epromBefore;
    std::vector<std::uint8_t> epromAfter;
    std::vector<std::uint8_t> otherEpromBefore;  // the second card's
    std::vector<std::uint8_t> otherEpromAfter;
    std::vector<std::uint8_t> programmedImage;  // the image buffer after the run: what it meant to write
    std::uint32_t pagesRetried = 0;  // from the run's walk result
};

// The machine of a fault-free run.
sim::MachineDescription normalMachine();

// The card's description in a machine of normalMachine().
sim::DeviceDescription& cardOf(sim::MachineDescription& machine);
// The description of the device at `slot` (the first device when none is there).
sim::DeviceDescription& deviceAt(sim::MachineDescription& machine, sim::PciSlot slot);

// A fault-free run to be disturbed: which card it writes, with which options
// and which image.
struct Scenario {
    std::string name;
    sim::PciSlot card;
    std::vector<std::string> options;
    std::vector<std::uint8_t> image;
};

// Device 0 with its companion chip, every page written (-a).
const Scenario& firstCardScenario();
// Device 1, the second card, which has no companion (-a -d1).
const Scenario& secondCardScenario();

// Runs the scenario on `machine`.
RunRecord runScenario(const Scenario& scenario, const sim::MachineDescription& machine);

// Runs the program with -a and the image's file name on `machine`.
RunRecord runCase(const sim::MachineDescription& machine, const std::vector<std::string>& options = {"-a", "-d0"});

// Runs the program with `options` and then a file holding `image`, named
// `path` (relative to the working directory).
RunRecord runImage(const sim::MachineDescription& machine, const std::vector<std::string>& options,
                   const std::vector<std::uint8_t>& image, const std::string& path);

// The new image, as its file holds it.
const std::vector<std::uint8_t>& newImage();

}  // namespace faults
