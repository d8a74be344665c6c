// romsmith-bootdisk runs on the machine that makes the disk and touches no
// card there; it uses the program's report and image code only. This host
// answers that there is no PCI BIOS and no memory to map.
#include "platform/host.h"

void hostPciBiosCall(const RegisterBlock* in, RegisterBlock* out) {
    *out = *in;
    out->eax = (out->eax & 0xFFFF00FFu) | 0x8100u;  // function not supported
    out->carry = 1;
}

int hostMapPhysical(std::uint32_t, std::uint32_t, std::uintptr_t*) {
    return 0;
}

int hostRealModeInterrupt(std::uint8_t, RegisterBlock*) {
    return 0;
}

std::uint8_t hostRead8(std::uintptr_t) {
    return 0xFF;
}

void hostWrite8(std::uintptr_t, std::uint8_t) {}

std::uint32_t hostRead32(std::uintptr_t) {
    return 0xFFFFFFFFu;
}

void hostWrite32(std::uintptr_t, std::uint32_t) {}

std::uint64_t hostMicroseconds() {
    return 0;
}
