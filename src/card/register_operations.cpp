// Small operations on the card's control registers and the companion's
// Command register. A run calls none of them.
#include "card/register_operations.h"

#include <cstdio>

#include "card/command_register.h"
#include "card/region_mapping.h"
#include "common/message_sink.h"
#include "platform/host.h"

namespace {
constexpr std::uint32_t CONTROL_LOW_BITS_REGISTER = 0x1040;
constexpr std::uint32_t LOW_FOUR_BITS = 0x0000000F;
constexpr std::uint32_t REGISTER_BUSY_BIT = 0x80000000;
}  // namespace

void setControlLowBits(DeviceRecord* record, std::uint32_t value) {
    if (mapControlRegisters(record) != 1) {
        return;
    }
    const std::uintptr_t address = record->controlRegs + CONTROL_LOW_BITS_REGISTER;
    const std::uint32_t current = hostRead32(address);
    hostWrite32(address, (current & ~LOW_FOUR_BITS) | (value & LOW_FOUR_BITS));
}

int waitRegisterReady(std::uintptr_t registerAddress) {
    // Such a register is busy for microseconds; the bound only keeps a
    // register that never clears from hanging the program.
    const std::uint64_t start = hostMicroseconds();
    for (;;) {
        if ((hostRead32(registerAddress) & REGISTER_BUSY_BIT) == 0) {
            return 1;
        }
        if (hostMicroseconds() - start >= REGISTER_WAIT_LIMIT_US) {
            return 0;
        }
    }
}

int clearControlRegister0(DeviceRecord* record) {
    // A register still busy when the wait gives up is not written.
    if (waitRegisterReady(record->controlRegs) != 1) {
        return 0;
    }
    hostWrite32(record->controlRegs, 0);
    return waitRegisterReady(record->controlRegs);
}

int enableCompanionMemory(DeviceRecord* record) {
    if (record->companionPresent == 0) {
        return 1;
    }
    if (enableMemorySpace(record->companionAddress) != PCI_SUCCESSFUL) {
        messagesOf(record).err("Cannot set Orbel PCI Command Register\n");
        return 0;
    }
    return 1;
}
