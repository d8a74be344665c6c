// A card named by its PCI address, as lspci writes one:
// [[DOMAIN:]BUS:]DEVICE.FUNCTION in hexadecimal (02:00.0, 0000:02:00.0, 1f.0).
#pragma once

#include "platform/pci_bios.h"

enum class SlotReading {
    address,      // a PCI address of domain 0: `*address` holds it
    malformed,    // not the form above, or a number out of its field's range
    otherDomain,  // a sound address, of a domain the PCI BIOS does not reach
};

// Reads `text`; an omitted domain or bus is 0. `*address` is written only
// for SlotReading::address.
SlotReading readCardSlot(const char* text, pciAddress* address);

// What is wrong with a --slot value so read, to follow the value in one
// line; empty for SlotReading::address.
const char* cardSlotProblem(SlotReading reading);
