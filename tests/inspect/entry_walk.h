// Follows an option ROM's entry the way a PC's firmware runs it: the far call
// lands at offset 3, whose jump leads to the initialisation code. Only the
// few instructions that leave the machine as it was are understood (push and
// pop of a register or the flags, nop, far return); anything else ends the
// walk as not understood.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EntryWalk {
    bool returnsFar;     // reached a far return with every register and flag restored
    std::uint32_t code;  // where the entry jump leads
    std::string fault;   // why not, when it does not
};

EntryWalk walkEntry(const std::vector<std::uint8_t>& image);
