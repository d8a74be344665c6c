/*
 * Turns on a PCI function's memory decoding with a read-modify-write of its Command register,
 * handing a failing status back to the caller.
 */
#include "card/command_register.h"

#include "card/card_hardware.h"

PciStatus enableMemorySpace(pciAddress address) {
    std::uint16_t command = 0;
    const PciStatus status = pciReadConfigWord(address, PCI_COMMAND_REGISTER, &command);
    if (status != PCI_SUCCESSFUL) {
        return status;
    }
    return pciWriteConfigWord(address, PCI_COMMAND_REGISTER, static_cast<std::uint16_t>(command | PCI_COMMAND_MEMORY_ENABLE));
}
