// The configuration registers that opening a card and its EPROM window may
// change (Command, the base address registers, the expansion ROM base), of
// the card and of its companion chip, kept before and put back afterwards,
// so that reading a card leaves it exactly as it was found.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pci_bios.h"

namespace hostopts {

struct FunctionRegisters {
    pciAddress address = 0;
    bool complete = false;  // every register was read
    std::uint16_t command = 0;
    std::uint32_t bases[6] = {};
    std::uint32_t romBase = 0;
};

struct RegisterSnapshot {
    std::vector<FunctionRegisters> functions;
};

// Reads the registers of the card at `cardAddress` and of its companion chip
// (the one the opening finds beside it), through the PCI BIOS.
RegisterSnapshot takeRegisterSnapshot(pciAddress cardAddress);

// Writes back every register that now differs from the snapshot: the bases
// first, with the function's memory decoding off while they move, then the
// Command register. Functions whose snapshot is incomplete are left alone.
// True when every register reads back as it was.
bool restoreRegisterSnapshot(const RegisterSnapshot& snapshot);

}  // namespace hostopts
