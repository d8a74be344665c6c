// Device memory accessors: one volatile load or store of the given width per
// call, so the compiler neither merges, widens, reorders nor drops any.
#include <cstdint>

#include "platform/host.h"

std::uint8_t hostRead8(std::uintptr_t address) {
    return *reinterpret_cast<volatile const std::uint8_t*>(address);
}

void hostWrite8(std::uintptr_t address, std::uint8_t value) {
    *reinterpret_cast<volatile std::uint8_t*>(address) = value;
}

std::uint32_t hostRead32(std::uintptr_t address) {
    return *reinterpret_cast<volatile const std::uint32_t*>(address);
}

void hostWrite32(std::uintptr_t address, std::uint32_t value) {
    *reinterpret_cast<volatile std::uint32_t*>(address) = value;
}
