// A real-mode interrupt raised through the DPMI host (function 0300h).
#include "platform/physical_mapping.h"

std::uint32_t simulateRealModeInterrupt(int interruptNumber, const RegisterBlock* in, RegisterBlock* out) {
    // A cleared real-mode register structure carrying only the registers the
    // program's callers use; the host supplies the real-mode stack.
    RegisterBlock registers{};
    registers.eax = in->eax;
    registers.ebx = in->ebx;
    registers.ecx = in->ecx;
    registers.esi = in->esi;
    registers.edi = in->edi;
    const int made = hostRealModeInterrupt(static_cast<std::uint8_t>(interruptNumber), &registers);
    out->eax = registers.eax;
    out->ebx = registers.ebx;
    out->ecx = registers.ecx;
    out->esi = registers.esi;
    out->edi = registers.edi;
    // A refused call must not pass for one that returned the registers unchanged.
    out->carry = made == 1 ? registers.carry : 1;
    return registers.eax;
}
