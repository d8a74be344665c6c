// What a virtual PC is made of, as plain records: the PCI BIOS, the devices
// on the bus with their configuration and their flash EPROMs, the faults to
// inject and the time each kind of access costs. Tests build one in code;
// machine files (TOML) are read into the same records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// A PCI location: bus, device (0-31), function (0-7).
struct PciSlot {
    std::uint8_t bus = 0;
    std::uint8_t device = 0;
    std::uint8_t function = 0;

    // The PCI BIOS's 16-bit form: bus in the high byte, device * 8 + function low.
    std::uint16_t address() const {
        return static_cast<std::uint16_t>(bus << 8 | device << 3 | function);
    }
    static PciSlot fromAddress(std::uint16_t address) {
        return {static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>((address >> 3) & 0x1F),
                static_cast<std::uint8_t>(address & 7)};
    }
    bool operator==(const PciSlot&) const = default;
    auto operator<=>(const PciSlot&) const = default;
};

// "BB:DD.F" in hexadecimal, as lspci writes it.
std::string slotText(PciSlot slot);
// Reads "BB:DD.F" (or "DDDD:BB:DD.F" with a domain of 0); false when malformed.
bool parseSlot(const std::string& text, PciSlot& slot);

// What the virtual PC puts behind a function's base address registers.
enum class DeviceKind {
    Automatic,  // the model whose IDs the function has (sim/device_model.h), else Plain
    Card,       // control registers, two apertures, BAR3/BAR4 ranges, flash behind the ROM
    Companion,  // control registers behind BAR0
    Plain,      // configuration space only; its ranges decode nothing
};

// What becomes of the bytes of a page that a page load did not reach.
enum class UnloadedBytes {
    Erased,         // read 0xFF afterwards
    Kept,           // keep what they held
    Indeterminate,  // pseudo-random values (repeatable for one seed)
};

struct FlashTimings {
    std::uint32_t byteLoadTimeoutUs = 150;  // a pause longer than this ends the page load
    std::uint32_t writeCycleUs = 10000;     // one page's internal write cycle
    std::uint32_t byteProgramUs = 20;       // a sector-erase part's byte program
    std::uint32_t sectorEraseUs = 25000;    // a sector-erase part's sector erase
};

// How the part is written: a page-write part programs a loaded page in one
// write cycle; a sector-erase part programs one byte at a time (clearing
// bits only) and erases whole sectors.
enum class FlashKind { PageWrite, SectorErase };

struct FlashSettings {
    FlashTimings timings;
    UnloadedBytes unloadedBytes = UnloadedBytes::Erased;
    bool softwareProtection = true;  // writes without the AA/55/A0 sequence are ignored
    std::uint8_t manufacturerCode = 0x1F;
    std::uint8_t deviceCode = 0x5D;
    std::uint32_t seed = 1;  // for UnloadedBytes::Indeterminate
    FlashKind kind = FlashKind::PageWrite;
    std::uint32_t pageSize = 128;     // page write: bytes per page (at most FLASH_MAX_PAGE_SIZE)
    std::uint32_t sectorSize = 4096;  // sector erase: bytes per sector
    // The part answers its product ID but takes no program and no erase, as
    // behind a board's write-protect jumper.
    bool writeProtected = false;
    // false: the part knows no command and takes every store as data at once,
    // as a RAM or an EEPROM without software data protection does.
    bool commands = true;
    std::string partName = "AT29C512";  // the table entry it was made from; empty for codes of its own
};

// The settings of the flash part table's entry `name` (codes, kind, sizes,
// longest times); false when the table has no such part.
bool flashSettingsForPart(const std::string& name, FlashSettings& settings);

// Selects the pages a flash fault applies to.
struct PageSelector {
    bool enabled = false;
    int page = -1;  // -1: every page
    bool matches(int candidate) const { return enabled && (page < 0 || page == candidate); }
};

// Bits of one EPROM byte that always read `value` (under `mask`).
struct StuckBits {
    std::uint32_t offset = 0;
    std::uint8_t mask = 0;
    std::uint8_t value = 0;
};

// The bus holds the nth store to the EPROM (1 for the first) back by `us`.
struct BusStall {
    std::uint64_t beforeStore = 1;
    std::uint32_t us = 0;
};

struct FlashFaults {
    std::vector<StuckBits> stuckBits;
    PageSelector hangingWriteCycle;  // the write cycle never ends
    PageSelector slowWriteCycle;     // the write cycle takes slowWriteCycleUs
    std::uint32_t slowWriteCycleUs = 50000;
    PageSelector badReadback;  // bit 7 polls complete, other bits come back wrong
    std::uint8_t badReadbackMask = 0x01;  // bits flipped; bit 7 is never flipped
    std::vector<BusStall> stalls;
    // The power fails once this many write cycles have ended (0: never):
    // the flash throws sim::PowerCut from the access that sees the end.
    std::uint32_t powerCutAfterPages = 0;
    // Sector-erase parts: the erase of the selected sector never ends, and
    // the power fails during the nth sector erase (0: never), which leaves
    // that sector erased.
    PageSelector hangingErase;
    std::uint32_t powerCutDuringErase = 0;
    // Sector-erase parts: the first byte program into the selected sector
    // comes out with badReadbackMask's bits flipped, once; the later ones
    // there are right, so the walk's second try mends it.
    PageSelector badProgramOnce;
};

constexpr std::uint32_t EPROM_SIZE = 0x10000;

struct DeviceDescription {
    PciSlot slot;
    DeviceKind kind = DeviceKind::Automatic;
    std::uint16_t vendorId = 0xFFFF;
    std::uint16_t deviceId = 0xFFFF;
    std::uint8_t revision = 0;
    std::uint32_t classCode = 0x030000;  // base class, sub-class, programming interface
    std::uint16_t command = 0;
    std::array<std::uint32_t, 5> bars{};
    // Size masks of the five BARs and the ROM BAR (the bits a write can set);
    // unset: the defaults of the kind (defaultBarMasks, defaultRomMask).
    std::optional<std::array<std::uint32_t, 5>> barMasks;
    std::uint32_t romBar = 0;
    std::optional<std::uint32_t> romMask;
    // A whole configuration space (say from an lspci -xxx dump); when set it
    // is used instead of the fields above, which are then ignored.
    std::optional<std::array<std::uint8_t, 256>> configSpace;
    // The flash EPROM's starting contents (cards only); padded to 64 KB with
    // 0xFF, so an empty vector is a blank part.
    std::vector<std::uint8_t> eprom;
    FlashSettings flash;
    FlashFaults flashFaults;
};

struct BiosDescription {
    bool present = true;                       // false: the installation check fails
    std::uint32_t signature = 0x20494350;      // what B101h leaves in EDX ("PCI ")
    std::uint8_t lastBus = 1;
    std::uint8_t hardwareMechanism = 0x01;     // configuration mechanism 1
    std::uint8_t interfaceMajor = 0x02;
    std::uint8_t interfaceMinor = 0x10;
};

// A PCI BIOS function (AL) that fails with `status` on the nth call that
// matches it (1 for the first; 0 for every matching call), optionally only
// for one slot and one register number.
struct BiosFault {
    std::uint8_t function = 0;
    std::uint8_t status = 0x87;
    bool carry = true;
    std::uint32_t nth = 1;
    std::optional<PciSlot> slot;
    std::optional<std::uint16_t> registerNumber;
};

// The mapping service refuses the nth request (1 for the first; 0 for every
// one) that matches; with a physical base, only requests for that base match.
struct MappingFault {
    std::optional<std::uint32_t> physicalBase;
    std::uint32_t nth = 0;
};

// A signal (SIGINT, SIGHUP, ...) that the process running the virtual PC
// receives just after the program's nth call to the machine (1 for the
// first), as a Ctrl-C, a kill or a dropped session would come at that moment
// of the run. The calls are counted as the trace lists them.
struct SignalFault {
    int signal = 0;
    std::uint64_t afterCall = 1;
};

// Virtual time that each host call and access costs, in nanoseconds.
struct ClockCosts {
    std::uint32_t biosCallNs = 2000;      // a PCI BIOS call: one configuration access and the trip to the BIOS
    std::uint32_t mapRequestNs = 5000;    // a DPMI mapping call
    std::uint32_t interruptNs = 5000;     // a real-mode interrupt
    std::uint32_t memoryReadNs = 1000;    // a read across the bus waits for the device
    std::uint32_t postedWriteNs = 200;    // a posted write leaves at once
    std::uint32_t clockReadNs = 100;      // reading the clock
};

struct MachineDescription {
    BiosDescription bios;
    std::vector<DeviceDescription> devices;
    std::vector<BiosFault> biosFaults;
    std::vector<MappingFault> mappingFaults;
    std::vector<SignalFault> signalFaults;
    ClockCosts costs;
    // At most this many trace events are kept; later ones are counted only.
    std::size_t traceLimit = 1u << 18;
};

// The default size masks of a kind's BARs: a card's BAR0 128 KB, BAR1 and
// BAR2 8 MB, BAR3 256 B, BAR4 256 KB; a companion's BAR0 128 KB; nothing for
// a plain function. The ROM BAR decodes 64 KB on a card.
std::array<std::uint32_t, 5> defaultBarMasks(DeviceKind kind);
std::uint32_t defaultRomMask(DeviceKind kind);
// Automatic resolved by the vendor and device IDs.
DeviceKind resolveKind(DeviceKind kind, std::uint16_t vendorId, std::uint16_t deviceId);
// The kind a device takes on the bus: Automatic resolved by the IDs its
// configuration space holds (a replayed dump's, when one is given).
DeviceKind resolveKind(const DeviceDescription& device);

// The built-in machine: one Corvanta KA (7A7A:0042) at 01:00.0 with its BARs
// where a BIOS would put them, no companion, and an EPROM holding a valid
// version 1.0 BIOS made by the image generator.
MachineDescription defaultMachine();

// The host bridge at 00:00.0 that every PC has (8086:1237, memory and bus
// mastering on); a plain function that the program must never touch.
DeviceDescription hostBridgeDescription();

// A card description with realistic BARs at `slot`, the given IDs and a
// blank EPROM; tests start from it.
DeviceDescription cardDescription(PciSlot slot, std::uint16_t vendorId = 0x7A7A,
                                  std::uint16_t deviceId = 0x0042);

// Reads a machine file (TOML). On failure returns false and sets `error` to
// "FILE:LINE: KEY: what is wrong"; `description` is then unspecified.
bool parseMachineFile(const std::string& path, MachineDescription& description, std::string& error);
// The same for text in memory; `name` stands for the file in messages and
// relative paths are taken from `baseDirectory`.
bool parseMachineText(const std::string& text, const std::string& name, const std::string& baseDirectory,
                      MachineDescription& description, std::string& error);

}  // namespace sim
