// The PCI BIOS service itself (interrupt 1Ah, AH = B1h): the register
// contract of the PCI BIOS Specification, answered over a small backend that
// each host supplies (the functions it can see, and configuration accesses
// of 1, 2 or 4 bytes). The program's side of the call is platform/pci_bios.h.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host.h"
#include "platform/pci_bios.h"

// The outcome of one configuration access of a backend.
enum class PciConfigAccess {
    done,            // made; a read's value is valid
    noSuchFunction,  // nothing answers at that address (PCI_DEVICE_NOT_FOUND)
    failed,          // refused or cut short (PCI_ACCESS_FAILED)
};

// A configuration access the host refused or cut short. The PCI BIOS has no
// code of its own for it; the program shows it as PCI_UNKNOWN_ERROR.
constexpr std::uint8_t PCI_ACCESS_FAILED = 0x88;

// What the installation check (function 01h) answers.
struct PciBiosIdentity {
    std::uint32_t signature;  // PCI_BIOS_SIGNATURE for a real one
    std::uint8_t hardwareMechanism;
    std::uint8_t interfaceMajor;
    std::uint8_t interfaceMinor;
    std::uint8_t lastBus;
};

struct PciBiosBackend {
    void* context;
    // Fills the identity; false when there is no PCI BIOS to describe.
    bool (*identify)(void* context, PciBiosIdentity* identity);
    // The functions the searches (02h, 03h) walk, in the order they walk
    // them; false (and nothing found) when they cannot be listed.
    bool (*listFunctions)(void* context, std::vector<pciAddress>* functions);
    // One access of `width` (1, 2 or 4) bytes at `offset`, an aligned
    // register number below 100h. Values are little-endian, as
    // configuration space is.
    PciConfigAccess (*readConfig)(void* context, pciAddress address, std::uint32_t offset, std::uint32_t width,
                                  std::uint32_t* value);
    PciConfigAccess (*writeConfig)(void* context, pciAddress address, std::uint32_t offset, std::uint32_t width,
                                   std::uint32_t value);
    // Function 06h for bus `bus`; null when the host cannot make special
    // cycles (the call is then not supported).
    PciStatus (*specialCycle)(void* context, std::uint8_t bus);
};

// One call: `out` starts as a copy of `in` and receives what the service leaves.
void servePciBios(const PciBiosBackend& backend, const RegisterBlock* in, RegisterBlock* out);

// AH and the carry flag of `out` for `status`.
void setPciBiosStatus(RegisterBlock* out, std::uint8_t status);
