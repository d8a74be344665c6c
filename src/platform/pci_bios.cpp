// The PCI BIOS service operations, each one call of interrupt 1Ah with
// AH = B1h, registers loaded and read back as the PCI BIOS Specification says.
#include "platform/pci_bios.h"

#include "platform/host.h"

namespace {

// A register block for function `function`, every other register zero.
RegisterBlock serviceBlock(std::uint8_t function) {
    RegisterBlock block{};
    // READ_CONFIG_BYTE gives 0x0000B108: B1h in AH, the function number 08h in AL.
    block.eax = static_cast<std::uint32_t>(PCI_FUNCTION_ID) << 8 | function;
    return block;
}

// The same, addressing one device function's configuration register:
// the location whole in BX, the register number widened into DI.
RegisterBlock configBlock(std::uint8_t function, pciAddress address, std::uint8_t registerNumber) {
    RegisterBlock block = serviceBlock(function);
    block.ebx = address;
    block.edi = registerNumber;
    return block;
}

RegisterBlock callService(const RegisterBlock& in) {
    // Starts as zeros, so a register the service does not set reads as 0 and not as leftover stack
    // contents.
    RegisterBlock out{};
    hostPciBiosCall(&in, &out);
    return out;
}

PciStatus statusOf(const RegisterBlock& out) {
    // AH is bits 8 to 15: an EAX of 0x8600 gives PCI_DEVICE_NOT_FOUND. AL is masked off, because
    // the installation check returns its hardware mechanism there.
    return (out.eax >> 8) & 0xFF;
}

// The byte accesses trust the carry flag before AH.
PciStatus byteAccessStatusOf(const RegisterBlock& out) {
    // With carry set AH is ignored, so even 87h comes back as PCI_INTERNAL_ERROR. With carry clear
    // AH still decides and may itself be an error.
    return out.carry != 0 ? PCI_INTERNAL_ERROR : statusOf(out);
}

}  // namespace

// Succeeds only when both the status and the signature in EDX are right; until then none of the
// four outputs is touched. The version comes from BX, major in the high byte: 0x0210 gives major 2
// and minor 0x10. The last bus is CL and the mechanism AL.
PciStatus pciBiosPresent(std::uint8_t* hardwareMechanism, std::uint8_t* interfaceMajor,
                         std::uint8_t* interfaceMinor, std::uint8_t* lastBus) {
    const RegisterBlock out = callService(serviceBlock(PCI_BIOS_PRESENT));
    const PciStatus status = statusOf(out);
    if (status != PCI_SUCCESSFUL) {
        return status;
    }
    if (out.edx != PCI_BIOS_SIGNATURE) {
        // Something answered, but not a PCI BIOS.
        return PCI_FUNC_NOT_SUPPORTED;
    }
    *lastBus = static_cast<std::uint8_t>(out.ecx);
    *interfaceMinor = static_cast<std::uint8_t>(out.ebx);
    *interfaceMajor = static_cast<std::uint8_t>(out.ebx >> 8);
    *hardwareMechanism = static_cast<std::uint8_t>(out.eax);
    return PCI_SUCCESSFUL;
}

// The device ID comes before the vendor ID, and both are 16 bits wide, so swapped arguments
// compile without complaint. The index counts matching functions from 0: a caller finds them all
// by raising it until the status is no longer PCI_SUCCESSFUL. *address is written on success
// alone.
PciStatus pciFindDevice(std::uint16_t deviceId, std::uint16_t vendorId, std::uint16_t index,
                        pciAddress* address) {
    RegisterBlock in = serviceBlock(FIND_PCI_DEVICE);
    in.ecx = deviceId;
    in.edx = vendorId;
    in.esi = index;
    const RegisterBlock out = callService(in);
    const PciStatus status = statusOf(out);
    if (status == PCI_SUCCESSFUL) {
        *address = static_cast<pciAddress>(out.ebx);
    }
    return status;
}

// The class code is the 24-bit value pciReadClassCode returns: base class, subclass and
// programming interface, so 0x030000 finds VGA display controllers. The index works as in
// pciFindDevice.
PciStatus pciFindClassCode(std::uint32_t classCode, std::uint16_t index, pciAddress* address) {
    RegisterBlock in = serviceBlock(FIND_PCI_CLASS_CODE);
    in.ecx = classCode;
    in.esi = index;
    const RegisterBlock out = callService(in);
    const PciStatus status = statusOf(out);
    if (status == PCI_SUCCESSFUL) {
        *address = static_cast<pciAddress>(out.ebx);
    }
    return status;
}

PciStatus pciGenerateSpecialCycle(std::uint8_t busNumber, std::uint32_t specialCycleData) {
    RegisterBlock in = serviceBlock(GENERATE_SPECIAL_CYCLE);
    // The bus goes in BH with BL zero: bus 2 gives 0x0200. The sysfs backend supplies no handler
    // for this operation.
    in.ebx = static_cast<std::uint32_t>(busNumber) << 8;
    in.edx = specialCycleData;
    return statusOf(callService(in));
}

PciStatus pciReadConfigByte(pciAddress address, std::uint8_t registerNumber, std::uint8_t* value) {
    const RegisterBlock out = callService(configBlock(READ_CONFIG_BYTE, address, registerNumber));
    // Carry alone decides whether the byte is stored, while the returned status also looks at AH.
    // A clear carry with an error in AH therefore stores CL and still returns the error.
    if (out.carry == 0) {
        *value = static_cast<std::uint8_t>(out.ecx);
    }
    return byteAccessStatusOf(out);
}

PciStatus pciReadConfigWord(pciAddress address, std::uint8_t registerNumber, std::uint16_t* value) {
    const RegisterBlock out = callService(configBlock(READ_CONFIG_WORD, address, registerNumber));
    // Stored whatever the status; callers use it only after success.
    *value = static_cast<std::uint16_t>(out.ecx);
    // Unlike the byte accesses, this looks at AH alone and leaves carry out.
    return statusOf(out);
}

PciStatus pciReadConfigDword(pciAddress address, std::uint8_t registerNumber, std::uint32_t* value) {
    const RegisterBlock out = callService(configBlock(READ_CONFIG_DWORD, address, registerNumber));
    const PciStatus status = statusOf(out);
    // On failure *value keeps what the caller put there.
    if (status == PCI_SUCCESSFUL) {
        *value = out.ecx;
    }
    return status;
}

PciStatus pciWriteConfigByte(pciAddress address, std::uint8_t registerNumber, std::uint8_t value) {
    RegisterBlock in = configBlock(WRITE_CONFIG_BYTE, address, registerNumber);
    // Widened with zeros: the byte sits in CL and the rest of ECX is 0.
    in.ecx = value;
    return byteAccessStatusOf(callService(in));
}

// Neither this nor the dword write checks the alignment of registerNumber; it goes to the service
// as given, and the service's answer in AH is the result.
PciStatus pciWriteConfigWord(pciAddress address, std::uint8_t registerNumber, std::uint16_t value) {
    RegisterBlock in = configBlock(WRITE_CONFIG_WORD, address, registerNumber);
    in.ecx = value;
    return statusOf(callService(in));
}

PciStatus pciWriteConfigDword(pciAddress address, std::uint8_t registerNumber, std::uint32_t value) {
    RegisterBlock in = configBlock(WRITE_CONFIG_DWORD, address, registerNumber);
    in.ecx = value;
    return statusOf(callService(in));
}

PciStatus pciReadClassCode(pciAddress address, std::uint32_t* classCode) {
    constexpr std::uint8_t REVISION_AND_CLASS_REGISTER = 0x08;
    std::uint32_t value = 0;
    // Read as one dword because the revision shares it, in the lowest byte: 0x030000A1 is revision
    // A1h and class code 0x030000, which the shift by 8 leaves.
    const PciStatus status = pciReadConfigDword(address, REVISION_AND_CLASS_REGISTER, &value);
    if (status != PCI_SUCCESSFUL) {
        // *classCode is not written on this path.
        return status;
    }
    *classCode = (value >> 8) & 0xFFFFFF;
    return PCI_SUCCESSFUL;
}
