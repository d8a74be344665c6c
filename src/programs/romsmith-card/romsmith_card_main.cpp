// romsmith-card: PCI functions of a virtual PC's machine served to a QEMU
// guest through QEMU's proxy PCI device, so that a real kernel and the real
// romsmith program flash the virtual card.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/version.h"
#include "cardserver/card_server_options.h"
#include "cardserver/guest_placement.h"
#include "cardserver/machine_port.h"
#include "cardserver/proxy_server.h"
#include "cardserver/qemu_launch.h"
#include "common/ending_signals.h"
#include "common/message_sink.h"
#include "files/whole_file.h"
#include "sim/runner_setup.h"
#include "sim/virtual_pc.h"

namespace {

constexpr int SERVED_STATUS = 0;
constexpr int FAILED_STATUS = 1;
constexpr int SETUP_ERROR_STATUS = 2;
constexpr int POWER_CUT_STATUS = 3;

volatile std::sig_atomic_t stopRequested = 0;

void cardServerError(const std::string& message) {
    MessageSink& messages = messagesOr(nullptr);
    messages.err("romsmith-card: %s\n", message.c_str());
}

// Counts the signals: the first waits for a write under way, a second does not.
void requestStop(int) {
    if (stopRequested < 2) stopRequested = stopRequested + 1;
}

// True while the guest writes a served card's EPROM: a store has reached it
// and its ROM decoder, the EPROM window, is still switched on.
bool guestWritesEprom(const sim::Machine& machine, const std::vector<cardserver::Placement>& placements) {
    constexpr std::uint8_t ROM_BAR = 0x30;
    for (const cardserver::Placement& placement : placements) {
        const sim::FlashCounters counters = machine.flashCounters(placement.machineSlot);
        if (counters.storesReached > 0 && (machine.configDword(placement.machineSlot, ROM_BAR) & 1) != 0) {
            return true;
        }
    }
    return false;
}

// Nanoseconds of the host's monotonic clock since the first call.
std::uint64_t hostNanoseconds() {
    static const std::uint64_t start = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
    }();
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec) - start;
}

// In a guest, time passes by itself: the machine's costs give way to the
// host's clock. PCI BIOS and mapping faults belong to the virtual PC's
// firmware, which the guest's kernel stands in for.
void adaptToGuest(sim::MachineDescription& description) {
    description.costs = sim::ClockCosts{0, 0, 0, 0, 0, 0};
    if (!description.biosFaults.empty() || !description.mappingFaults.empty()) {
        cardServerError("note: the machine's PCI BIOS and mapping faults are left out; the guest's kernel "
                        "does their work");
        description.biosFaults.clear();
        description.mappingFaults.clear();
    }
}

void catchStopSignals() {
    std::signal(SIGPIPE, SIG_IGN);  // a closed standard error must not end the server before its files
    files::ignoreFileSizeSignal();
    signals::catchSignals(cardserver::stopSignals(), requestStop);  // no SA_RESTART: the wait returns at once
}

// Without a card the guest opened, --save-eprom writes the first served card.
std::optional<sim::PciSlot> firstServedCard(const std::vector<sim::DeviceInfo>& devices,
                                            const std::vector<cardserver::Placement>& placements) {
    for (const cardserver::Placement& placement : placements) {
        for (const sim::DeviceInfo& device : devices) {
            if (device.slot == placement.machineSlot && device.hasFlash) return device.slot;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    MessageSink& messages = messagesOr(nullptr);
    cardserver::CardServerOptions options;
    std::string error;
    if (!cardserver::parseCardServerOptions(argc, argv, options, error)) {
        cardServerError(error);
        return SETUP_ERROR_STATUS;
    }
    if (options.version) {
        return printVersion(messages, "romsmith-card");
    }
    if (options.help) {
        messages.outText(cardserver::CARD_SERVER_USAGE);
        return SERVED_STATUS;
    }
    sim::MachineDescription description;
    if (!sim::loadRunnerMachine(options.files, description, error) || !sim::checkRunnerTargets(options.files, error)) {
        cardServerError(error);
        return SETUP_ERROR_STATUS;
    }
    adaptToGuest(description);
    sim::Machine machine(description);
    hostNanoseconds();
    machine.setTimeSource(hostNanoseconds);
    const std::vector<sim::DeviceInfo> devices = machine.devices();
    std::vector<cardserver::Placement> placements;
    if (!cardserver::placeFunctions(devices, options.functions, options.guestDevice, placements, error)) {
        cardServerError(error);
        return SETUP_ERROR_STATUS;
    }
    const std::vector<sim::ConfigSnapshot> configBefore = sim::snapshotConfiguration(machine);
    cardserver::MachinePort port(machine);
    std::vector<std::unique_ptr<cardserver::ServedFunction>> functions;
    for (const cardserver::Placement& placement : placements) {
        functions.push_back(std::make_unique<cardserver::ServedFunction>(port, placement.machineSlot));
    }

    catchStopSignals();
    cardserver::LaunchedQemu qemu;
    if (!cardserver::launchQemu(options.qemuCommand, placements, options.processors, qemu, error)) {
        cardServerError(error);
        return SETUP_ERROR_STATUS;
    }
    std::vector<cardserver::Connection> connections;
    for (std::size_t i = 0; i < placements.size(); ++i) {
        connections.push_back({qemu.serverFds[i], functions[i].get(),
                               sim::slotText(placements[i].machineSlot) + " (guest " +
                                   cardserver::guestSlotText(placements[i]) + ")",
                               true});
    }
    const cardserver::ServeResult served = cardserver::serveConnections(
        connections, &stopRequested, [&] { return guestWritesEprom(machine, placements); });
    if (served.end != cardserver::ServeEnd::PeersClosed) {
        cardServerError(served.message);
        ::kill(qemu.pid, SIGTERM);  // the card is gone from under the guest
    }
    const std::string qemuEnd = cardserver::waitForQemu(qemu.pid);
    if (!qemuEnd.empty() && served.end == cardserver::ServeEnd::PeersClosed) {
        cardServerError(qemuEnd);
    }

    std::vector<std::string> errors;
    const bool written = sim::writeRunnerFiles(options.files, machine,
                                               sim::openedCardElse(machine, firstServedCard(devices, placements)),
                                               configBefore, nullptr, errors);
    for (const std::string& line : errors) cardServerError(line);
    if (!written) return SETUP_ERROR_STATUS;
    switch (served.end) {
        case cardserver::ServeEnd::PeersClosed:
            return qemuEnd.empty() ? SERVED_STATUS : FAILED_STATUS;
        case cardserver::ServeEnd::PowerCut:
            return POWER_CUT_STATUS;
        default:
            return FAILED_STATUS;
    }
}
