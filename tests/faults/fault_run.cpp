/*
 * Runs the whole program inside a virtual PC and returns a record of what it did and left behind.
 * A caller takes normalMachine, adds its faults and hands it to runScenario, runCase or runImage,
 * which settle the image file and all end in runRecorded. That builds a fresh machine for each
 * run, copies the configuration spaces and EPROMs before and after it, and keeps the PCI BIOS
 * calls and mapping requests as they happen. The images, paths and scenarios are function statics,
 * built on first use and shared by later runs.
 */
#include "faults/fault_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/program_run.h"
#include "app/walk_notices.h"
#include "image/image_file.h"
#include "support/capture.h"
#include "support/program_argv.h"

namespace faults {

namespace {

// The image file, named relative to the working directory: the program takes
// an argument that begins with '/' for an option.
const std::string& imagePath() {
    // Written once, on first use. The temporary stream is destroyed at the end of its statement,
    // which closes the file before anyone gets the path. The path is relative to the working
    // directory of that moment, so the directory must not change between runs.
    static const std::string path = [] {
        std::string file = makeTempDir() + "/new-bios.rom";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(newImage().data()), static_cast<std::streamsize>(newImage().size()));
        return std::filesystem::relative(file).string();
    }();
    return path;
}

ConfigSpace configOf(const sim::Machine& machine, sim::PciSlot slot) {
    ConfigSpace space{};
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (int i = 0; i < 256; ++i) space[i] = machine.configByte(slot, static_cast<std::uint8_t>(i));
    return space;
}

RunRecord runRecorded(const sim::MachineDescription& description, const std::vector<std::string>& options,
                      const std::vector<std::uint8_t>& image, const std::string& path);

}  // namespace

const std::vector<std::uint8_t>& newImage() {
    static const std::vector<std::uint8_t> image = [] {
        sim::BiosImageSpec spec;
        spec.length = IMAGE_LENGTH;
        spec.versionMajor = 2;
        spec.versionMinor = 1;
        spec.subsystemBoardId = 0x0002;
        spec.text = "Romsmith fault-test BIOS, a newer one";
        return sim::makeBiosImage(spec);
    }();
    return image;
}

sim::MachineDescription normalMachine() {
    sim::MachineDescription machine;
    machine.bios.lastBus = 1;

    machine.devices.push_back(sim::hostBridgeDescription());

    sim::DeviceDescription network;
    network.slot = {0, 2, 0};
    network.kind = sim::DeviceKind::Plain;
    network.vendorId = 0x10EC;
    network.deviceId = 0x8139;
    network.classCode = 0x020000;
    // I/O decoding, memory decoding and bus mastering are all on. In the BARs below, bit 0 of
    // 0x0000C001 marks an I/O range at 0xC000, while bit 0 clear in the ROM BAR means that ROM
    // decoding is off.
    network.command = 0x0007;
    network.bars = {0x0000C001u, 0xF5000000u, 0, 0, 0};
    network.romBar = 0xF5100000u;
    machine.devices.push_back(network);

    sim::DeviceDescription card = sim::cardDescription(CARD_SLOT);
    card.command = 0x0001;  // memory decoding off until the opening switches it on
    card.eprom = sim::makeBiosImage(sim::BiosImageSpec{});  // version 1.0, 32 KB
    machine.devices.push_back(card);

    // A second supported card, found after the first: the run must leave it
    // alone, its configuration and its EPROM.
    sim::DeviceDescription second = sim::cardDescription(OTHER_CARD_SLOT, 0x7A7A, 0x0044);
    // The low 8 in the second and third BAR is the prefetchable flag, not part of the address:
    // 0xE8000008 is based at 0xE8000000.
    second.bars = {0xF6000000u, 0xE8000008u, 0xE9000008u, 0xF6020000u, 0xF6040000u};
    second.romBar = 0xF6080000u;
    sim::BiosImageSpec secondImage;
    secondImage.deviceId = 0x0044;
    second.eprom = sim::makeBiosImage(secondImage);
    machine.devices.push_back(second);

    // The companion's registers at a base whose bit 17 differs from the
    // card's, so that the opening corrects it.
    sim::DeviceDescription companion;
    companion.slot = COMPANION_SLOT;
    companion.kind = sim::DeviceKind::Companion;
    companion.vendorId = 0x7A7A;
    companion.deviceId = 0x0041;
    companion.classCode = 0x068000;
    companion.command = 0x0002;
    // Bit 17 is 0x00020000, which is set in 0xF4120000.
    companion.bars = {0xF4120000u, 0, 0, 0, 0};
    machine.devices.push_back(companion);
    return machine;
}

// The reference points into machine.devices, so adding a device may invalidate it. The slot must
// be one the machine has: with no match the first device is returned, which in normalMachine is
// the host bridge.
sim::DeviceDescription& deviceAt(sim::MachineDescription& machine, sim::PciSlot slot) {
    for (sim::DeviceDescription& device : machine.devices) {
        if (device.slot == slot) return device;
    }
    return machine.devices.front();
}

sim::DeviceDescription& cardOf(sim::MachineDescription& machine) {
    return deviceAt(machine, CARD_SLOT);
}

const Scenario& firstCardScenario() {
    // Static, so that each call returns the same object: the fault matrix uses the scenario's
    // address as the key of its recorded baselines.
    static const Scenario scenario{"first card", CARD_SLOT, {"-a", "-d0"}, newImage()};
    return scenario;
}

const Scenario& secondCardScenario() {
    static const Scenario scenario = [] {
        sim::BiosImageSpec spec;
        spec.length = IMAGE_LENGTH;
        spec.versionMajor = 3;
        spec.deviceId = 0x0044;
        spec.text = "Romsmith fault-test BIOS for the second card";
        return Scenario{"second card", OTHER_CARD_SLOT, {"-a", "-d1"}, sim::makeBiosImage(spec)};
    }();
    return scenario;
}

RunRecord runScenario(const Scenario& scenario, const sim::MachineDescription& machine) {
    // One directory serves all runs, and the slot's address in the file name keeps the scenarios'
    // images apart. runImage rewrites the file on each run.
    static const std::string directory = std::filesystem::relative(makeTempDir()).string();
    return runImage(machine, scenario.options, scenario.image, directory + "/" + std::to_string(scenario.card.address()) + ".rom");
}

RunRecord runCase(const sim::MachineDescription& description, const std::vector<std::string>& options) {
    return runRecorded(description, options, newImage(), imagePath());
}

RunRecord runImage(const sim::MachineDescription& description, const std::vector<std::string>& options,
                   const std::vector<std::uint8_t>& image, const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return runRecorded(description, options, image, path);
}

namespace {

RunRecord runRecorded(const sim::MachineDescription& description, const std::vector<std::string>& options,
                      const std::vector<std::uint8_t>& image, const std::string& path) {
    sim::Machine machine(description);
    sim::MachineInstallation installed(machine);
    RunRecord record;
    record.raw = std::find(options.begin(), options.end(), "-r") != options.end();
    // Without -r the program extends a short image to 32 KB, so at least 0x8000 bytes are walked,
    // which is 256 pages. A raw image keeps its size, rounded up to whole pages: 300 bytes give
    // (300 + 127) / 128 = 3.
    const std::size_t walked = record.raw ? image.size() : std::max<std::size_t>(image.size(), 0x8000);
    record.imagePages = static_cast<std::uint32_t>((walked + 127) / 128);
    for (const sim::DeviceInfo& device : machine.devices()) {
        record.slots.push_back(device.slot);
        record.configBefore.push_back(configOf(machine, device.slot));
    }
    record.epromBefore = machine.eprom(CARD_SLOT);
    record.otherEpromBefore = machine.eprom(OTHER_CARD_SLOT);
    // Only the PCI BIOS calls and mapping requests are kept: a run makes
    // hundreds of thousands of EPROM accesses, which would crowd them out.
    sim::Trace& trace = machine.trace();
    // Set only after the snapshots above, so that reading them cannot add to the record. Clearing
    // on each event keeps the trace from growing; the two kinds that matter have been copied by
    // then.
    trace.onEvent = [&record, &trace](const sim::TraceEvent& event) {
        if (event.kind == sim::TraceKind::BiosCall) record.biosCalls.push_back(event);
        if (event.kind == sim::TraceKind::MapRequest) record.mapRequests.push_back(event);
        trace.events.clear();
    };

    std::vector<std::string> arguments = options;
    arguments.push_back(path);
    Argv argv(arguments);

    auto run = std::make_unique<Run>();
    // The host lines of romsmith-sim, so that the runs print what a rehearsal prints.
    const ProgrammingSink notices = walkNotices(*run);
    // The run keeps only the address, so notices must live until runProgram has returned.
    run->sink = &notices;
    std::uint64_t startUs = machine.nowUs();
    auto startReal = std::chrono::steady_clock::now();
    CapturedOutput output = captureOutput([&] { record.status = runProgram(*run, argv.argc(), argv.argv()); });
    record.realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startReal).count();
    record.virtualUs = machine.nowUs() - startUs;
    record.pagesRetried = run->walk.pagesRetried;
    record.out = output.out;
    record.err = output.err;

    trace.onEvent = nullptr;
    for (sim::PciSlot slot : record.slots) record.configAfter.push_back(configOf(machine, slot));
    record.epromAfter = machine.eprom(CARD_SLOT);
    record.otherEpromAfter = machine.eprom(OTHER_CARD_SLOT);
    // Taken from the program's own buffer, so it holds the image as the program left it, not as
    // the file had it. Whole pages are copied: a raw image of 300 bytes gives 384, the last 84
    // from beyond its end.
    record.programmedImage.assign(run->imageBuffer, run->imageBuffer + record.imagePages * 128);
    return record;
}

}  // namespace

}  // namespace faults
