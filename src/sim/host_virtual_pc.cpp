// The host seam served by the installed virtual PC.
#include <cstdio>
#include <cstdlib>

#include "common/message_sink.h"
#include "platform/host.h"
#include "platform/pci_bios_service.h"
#include "sim/machine.h"

namespace sim {

namespace {
// Not owned: whoever installs a machine keeps it alive, and the Machine destructor clears this
// pointer only if it still points to that machine.
Machine* installed = nullptr;

// Must not return: the access functions below dereference the pointer right after their check.
[[noreturn]] void noMachine(const char* access) {
    MessageSink& messages = messagesOr(nullptr);
    messages.err("virtual PC: %s with no machine installed\n", access);
    std::abort();
}
}  // namespace

// Hands back the earlier machine so that installations can nest; MachineInstallation puts it back
// when it is destroyed.
Machine* installMachine(Machine* machine) {
    Machine* previous = installed;
    installed = machine;
    return previous;
}

Machine* installedMachine() {
    return installed;
}

}  // namespace sim

void hostPciBiosCall(const RegisterBlock* in, RegisterBlock* out) {
    if (sim::installed != nullptr) {
        sim::installed->pciBiosCall(in, out);
        return;
    }
    *out = *in;  // no PCI BIOS: function not supported, carry set
    // The status goes into the copied registers, so the copy has to come first.
    setPciBiosStatus(out, PCI_FUNC_NOT_SUPPORTED);
}

// Returns 0 for a refusal, with or without a machine, and then leaves *linearAddress unwritten.
int hostMapPhysical(std::uint32_t physicalBase, std::uint32_t size, std::uintptr_t* linearAddress) {
    return sim::installed == nullptr ? 0 : sim::installed->mapPhysical(physicalBase, size, linearAddress);
}

// With no machine the registers stay as they were and 0 is returned, as for an interrupt the
// machine refuses.
int hostRealModeInterrupt(std::uint8_t interruptNumber, RegisterBlock* registers) {
    return sim::installed == nullptr ? 0 : sim::installed->realModeInterrupt(interruptNumber, registers);
}

std::uint8_t hostRead8(std::uintptr_t address) {
    if (sim::installed == nullptr) {
        sim::noMachine("read8");
    }
    return sim::installed->read8(address);
}

void hostWrite8(std::uintptr_t address, std::uint8_t value) {
    if (sim::installed == nullptr) {
        sim::noMachine("write8");
    }
    sim::installed->write8(address, value);
}

std::uint32_t hostRead32(std::uintptr_t address) {
    if (sim::installed == nullptr) {
        sim::noMachine("read32");
    }
    return sim::installed->read32(address);
}

void hostWrite32(std::uintptr_t address, std::uint32_t value) {
    if (sim::installed == nullptr) {
        sim::noMachine("write32");
    }
    sim::installed->write32(address, value);
}

// Time stands at 0 without a machine, so a wait on this clock needs one installed.
std::uint64_t hostMicroseconds() {
    return sim::installed == nullptr ? 0 : sim::installed->microseconds();
}
