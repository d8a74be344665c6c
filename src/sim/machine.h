// A virtual PC: the PCI BIOS, the DPMI host's mapping and the devices on its
// bus, on one virtual clock, with a trace of what the program asked of it.
// The host functions of platform/host.h go to the installed machine
// (installMachine); the inspection functions below have no side effects: no
// trace entry, no cost on the clock, no change to any device's state.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host.h"
#include "sim/dpmi_mapping.h"
#include "sim/machine_description.h"
#include "sim/virtual_pci_bios.h"
#include "sim/pci_bus.h"
#include "sim/trace.h"
#include "sim/virtual_clock.h"

namespace sim {

struct DeviceInfo {
    PciSlot slot;
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    DeviceKind kind = DeviceKind::Plain;
    bool hasFlash = false;
};

class Machine {
  public:
    explicit Machine(const MachineDescription& description);
    ~Machine();  // uninstalls itself when it is the installed machine
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The host seam, as the program sees it. Device-memory accesses at an
    // address no mapping holds end the process with a message, as a stray
    // pointer would. Flash accesses may throw PowerCut (FlashFaults).
    void pciBiosCall(const RegisterBlock* in, RegisterBlock* out);
    int mapPhysical(std::uint32_t physicalBase, std::uint32_t size, std::uintptr_t* linearAddress);
    // Serves interrupt 1Ah with AH = B1h (the PCI BIOS); refuses every other.
    int realModeInterrupt(std::uint8_t interruptNumber, RegisterBlock* registers);
    std::uint8_t read8(std::uintptr_t address);
    void write8(std::uintptr_t address, std::uint8_t value);
    std::uint32_t read32(std::uintptr_t address);
    void write32(std::uintptr_t address, std::uint32_t value);
    std::uint64_t microseconds();

    // The bus as a PCI card server serves it to a guest, one call per
    // access of width 1, 2 or 4: a function's configuration read and write
    // (the write changes only writable bits; an empty slot reads all-ones
    // and ignores writes) and a memory read and write at a physical address
    // (nothing decodes it: all-ones, the write is lost). These cost nothing
    // on the clock and leave no trace entry; the flash is timed by the clock.
    std::uint32_t configRead(PciSlot slot, std::uint8_t offset, unsigned width) const;
    void configWrite(PciSlot slot, std::uint8_t offset, unsigned width, std::uint32_t value);
    std::uint32_t memoryRead(std::uint32_t physical, unsigned width);
    void memoryWrite(std::uint32_t physical, unsigned width, std::uint32_t value);
    // The card with a flash whose ROM decoder was last switched on: the card
    // the program opened. None until a ROM decoder is switched on.
    std::optional<PciSlot> openedCard() const { return bus_.romOpened(); }

    // Inspection and set-up for tests and tools.
    std::vector<DeviceInfo> devices() const;
    // Configuration space of a slot; an empty slot reads all-ones.
    std::uint8_t configByte(PciSlot slot, std::uint8_t offset) const;
    std::uint16_t configWord(PciSlot slot, std::uint8_t offset) const;
    std::uint32_t configDword(PciSlot slot, std::uint8_t offset) const;
    // Raw writes for test set-up: every bit changes, read-only ones too.
    void setConfigByte(PciSlot slot, std::uint8_t offset, std::uint8_t value);
    void setConfigWord(PciSlot slot, std::uint8_t offset, std::uint16_t value);
    void setConfigDword(PciSlot slot, std::uint8_t offset, std::uint32_t value);
    // The EPROM cells of the card at `slot` (empty without a flash); a write
    // cycle still running is not yet in them.
    std::vector<std::uint8_t> eprom(PciSlot slot) const;
    void setEprom(PciSlot slot, const std::vector<std::uint8_t>& contents);
    FlashCounters flashCounters(PciSlot slot) const;
    FlashState flashState(PciSlot slot) const;
    // The flash model itself, for tests that drive it; null without one.
    FlashEprom* flash(PciSlot slot);

    std::uint64_t nowUs() const { return clock_.nowUs(); }
    // The program's calls to the machine so far, counted as the trace lists them.
    std::uint64_t hostCalls() const { return hostCalls_; }
    std::uint64_t nowNs() const { return clock_.nowNs(); }
    // Lets time pass, as if the program did something else for a while.
    void advanceTime(std::uint64_t us) { clock_.advance(us * 1000); }
    // Reads the time from `source` (nanoseconds) from now on, with what the
    // costs and stalls add on top; null: the virtual clock alone.
    void setTimeSource(std::uint64_t (*source)()) { clock_.source = source; }

    Trace& trace() { return trace_; }
    const Trace& trace() const { return trace_; }
    const std::vector<Mapping>& mappings() const { return mapping_.mappings; }
    PciBus& bus() { return bus_; }
    const MachineDescription& description() const { return description_; }

  private:
    // One access of `width` bytes (1 or 4): translation, cost, trace, bus.
    std::uint32_t deviceRead(std::uintptr_t address, std::uint32_t width);
    void deviceWrite(std::uintptr_t address, std::uint32_t width, std::uint32_t value);
    std::uint32_t physicalOrDie(std::uintptr_t address, std::uint32_t bytes, const char* access);
    void traceAccess(TraceKind kind, std::uint64_t startNs, std::uintptr_t linear, std::uint32_t physical,
                     std::uint64_t value);
    // Counts one call of the program to the machine; raises a signal fault's
    // signal when its call, its store or its page is reached.
    void hostCallMade();

    MachineDescription description_;
    VirtualClock clock_;
    PciBus bus_;
    VirtualPciBios bios_;
    DpmiMapping mapping_;
    Trace trace_;
    std::uint64_t hostCalls_ = 0;
    FlashCounters eventsBefore_;  // the EPROMs' stores and pages up to the last call, for signal faults
};

// Makes every host.h call go to `machine` (null: none; then the PCI BIOS is
// absent and every mapping is refused). Returns the machine installed before.
Machine* installMachine(Machine* machine);
Machine* installedMachine();

// Installs a machine for the lifetime of the guard and puts back the one before.
class MachineInstallation {
  public:
    explicit MachineInstallation(Machine& machine) : previous_(installMachine(&machine)) {}
    ~MachineInstallation() { installMachine(previous_); }
    MachineInstallation(const MachineInstallation&) = delete;
    MachineInstallation& operator=(const MachineInstallation&) = delete;

  private:
    Machine* previous_;
};

}  // namespace sim
