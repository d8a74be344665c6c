/*
 * Reads a PCI function's registers into a snapshot and later brings the function back to it.
 * Taking the snapshot puts the card first and its companion, if one is found, second; restoring
 * walks them in that order. Each restore reads the present values, writes what differs, and reads
 * again, so success rests on the registers themselves and not on the writes' status.
 */
#include "hostopts/register_snapshot.h"

#include "card/card_hardware.h"
#include "card/companion_chip.h"

namespace hostopts {

namespace {

std::uint8_t baseRegister(int index) {
    // The base registers are 4 bytes apart from 0x10, so index 5 gives 0x10 + 20 = 0x24.
    return static_cast<std::uint8_t>(PCI_BASE_ADDRESS_0 + 4 * index);
}

FunctionRegisters readFunction(pciAddress address) {
    FunctionRegisters registers;
    registers.address = address;
    PciStatus status = pciReadConfigWord(address, PCI_COMMAND_REGISTER, &registers.command);
    for (int i = 0; i < 6; ++i) {
        // Success is 0 in the PCI BIOS, so one failed read leaves the combined status nonzero.
        status |= pciReadConfigDword(address, baseRegister(i), &registers.bases[i]);
    }
    status |= pciReadConfigDword(address, PCI_ROM_ADDRESS, &registers.romBase);
    registers.complete = status == PCI_SUCCESSFUL;
    return registers;
}

bool sameRegisters(const FunctionRegisters& a, const FunctionRegisters& b) {
    if (a.command != b.command || a.romBase != b.romBase) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        if (a.bases[i] != b.bases[i]) return false;
    }
    return true;
}

bool restoreFunction(const FunctionRegisters& wanted) {
    FunctionRegisters now = readFunction(wanted.address);
    // A function that already matches is not written at all, which keeps its decoding undisturbed.
    if (now.complete && sameRegisters(now, wanted)) {
        return true;
    }
    // Bases move while the function decodes nothing, so that no range is
    // decoded at a half-restored address.
    pciWriteConfigWord(wanted.address, PCI_COMMAND_REGISTER,
                       static_cast<std::uint16_t>(now.command & ~PCI_COMMAND_MEMORY_ENABLE));
    for (int i = 0; i < 6; ++i) {
        // When the present values could not all be read, none can be trusted as equal and every
        // base is written.
        if (!now.complete || now.bases[i] != wanted.bases[i]) {
            pciWriteConfigDword(wanted.address, baseRegister(i), wanted.bases[i]);
        }
    }
    if (!now.complete || now.romBase != wanted.romBase) {
        pciWriteConfigDword(wanted.address, PCI_ROM_ADDRESS, wanted.romBase);
    }
    // Comes last, since it may turn memory decoding on again.
    pciWriteConfigWord(wanted.address, PCI_COMMAND_REGISTER, wanted.command);
    FunctionRegisters after = readFunction(wanted.address);
    return after.complete && sameRegisters(after, wanted);
}

}  // namespace

RegisterSnapshot takeRegisterSnapshot(pciAddress cardAddress) {
    RegisterSnapshot snapshot;
    snapshot.functions.push_back(readFunction(cardAddress));
    pciAddress companion = 0;
    if (findCompanion(cardAddress, &companion)) {
        snapshot.functions.push_back(readFunction(companion));
    }
    return snapshot;
}

bool restoreRegisterSnapshot(const RegisterSnapshot& snapshot) {
    bool restored = true;
    for (const FunctionRegisters& function : snapshot.functions) {
        // `restored` stands last so that a failure on the card does not skip its companion.
        restored = function.complete && restoreFunction(function) && restored;
    }
    return restored;
}

}  // namespace hostopts
