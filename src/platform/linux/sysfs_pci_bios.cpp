// The PCI BIOS service over sysfs: the register contract of interrupt 1Ah,
// function group B1h, as the PCI BIOS Specification defines it, answered from
// the kernel's view of domain 0.
#include <cstdint>

#include "platform/host.h"
#include "platform/linux/safety_checks.h"
#include "platform/linux/sysfs_pci.h"
#include "platform/pci_bios.h"
#include "platform/pci_config_header.h"

namespace linuxhost {

namespace {

// A configuration access the kernel refused or cut short. The PCI BIOS has no
// code of its own for it; the program shows it as PCI_UNKNOWN_ERROR.
constexpr std::uint8_t ACCESS_FAILED = 0x88;

constexpr std::uint8_t CONFIG_MECHANISM_1 = 0x01;
constexpr std::uint16_t INTERFACE_LEVEL_2_10 = 0x0210;
constexpr std::uint16_t NO_VENDOR = 0xFFFF;

void setStatus(RegisterBlock* out, std::uint8_t status) {
    out->eax = (out->eax & 0xFFFF00FFu) | static_cast<std::uint32_t>(status) << 8;
    out->carry = status == PCI_SUCCESSFUL ? 0 : 1;
}

void setBx(RegisterBlock* out, std::uint16_t value) {
    out->ebx = (out->ebx & 0xFFFF0000u) | value;
}

void setCl(RegisterBlock* out, std::uint8_t value) {
    out->ecx = (out->ecx & 0xFFFFFF00u) | value;
}

void answerInstallationCheck(RegisterBlock* out) {
    auto functions = listFunctions();
    if (!functions) {
        setStatus(out, PCI_FUNC_NOT_SUPPORTED);
        return;
    }
    std::uint8_t lastBus = 0;
    for (const PciLocation& location : *functions) {
        lastBus = location.bus > lastBus ? location.bus : lastBus;
    }
    out->edx = PCI_BIOS_SIGNATURE;
    out->eax = (out->eax & 0xFFFFFF00u) | CONFIG_MECHANISM_1;
    setBx(out, INTERFACE_LEVEL_2_10);
    setCl(out, lastBus);
    setStatus(out, PCI_SUCCESSFUL);
}

// Finds the index-th function (in bus, device, function order) whose
// configuration dword at `offset`, masked, equals `wanted`.
void findNth(std::uint32_t offset, std::uint32_t mask, std::uint32_t wanted, std::uint16_t index,
             RegisterBlock* out) {
    std::uint32_t seen = 0;
    for (const PciLocation& location : listFunctions().value_or(std::vector<PciLocation>{})) {
        std::uint32_t value = 0;
        if (readConfig(location, offset, 4, &value) != ConfigAccess::done || (value & mask) != wanted) {
            continue;
        }
        if (seen++ == index) {
            setBx(out, location.biosAddress());
            setStatus(out, PCI_SUCCESSFUL);
            return;
        }
    }
    setStatus(out, PCI_DEVICE_NOT_FOUND);
}

void findDevice(const RegisterBlock* in, RegisterBlock* out) {
    const std::uint32_t deviceId = in->ecx & 0xFFFF;
    const std::uint32_t vendorId = in->edx & 0xFFFF;
    if (vendorId == NO_VENDOR) {
        setStatus(out, PCI_BAD_VENDOR_ID);
        return;
    }
    findNth(PCI_VENDOR_ID_REGISTER, 0xFFFFFFFFu, deviceId << 16 | vendorId, static_cast<std::uint16_t>(in->esi),
            out);
}

void findClassCode(const RegisterBlock* in, RegisterBlock* out) {
    // The class code lies above the revision ID in the dword at 08h.
    findNth(PCI_CLASS_REGISTER, 0xFFFFFF00u, (in->ecx & 0xFFFFFF) << 8, static_cast<std::uint16_t>(in->esi), out);
}

std::uint8_t statusOf(ConfigAccess access) {
    switch (access) {
        case ConfigAccess::done:
            return PCI_SUCCESSFUL;
        case ConfigAccess::noSuchFunction:
            return PCI_DEVICE_NOT_FOUND;
        case ConfigAccess::failed:
            break;
    }
    return ACCESS_FAILED;
}

// Functions 08h to 0Dh: reads of a byte, word, dword, then writes of each.
void accessConfig(std::uint8_t function, const RegisterBlock* in, RegisterBlock* out) {
    const bool isWrite = function >= WRITE_CONFIG_BYTE;
    const std::uint32_t width = 1u << ((function - READ_CONFIG_BYTE) % 3);
    const std::uint32_t registerNumber = in->edi & 0xFFFF;
    if (registerNumber > 0xFF || registerNumber % width != 0) {
        setStatus(out, PCI_BAD_REGISTER_NUMBER);
        return;
    }
    const PciLocation location = PciLocation::fromBiosAddress(static_cast<std::uint16_t>(in->ebx));
    const std::uint32_t laneMask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (!isWrite) {
        std::uint32_t value = 0;
        ConfigAccess access = readConfig(location, registerNumber, width, &value);
        if (access == ConfigAccess::done) {
            out->ecx = (out->ecx & ~laneMask) | value;
        }
        setStatus(out, statusOf(access));
        return;
    }
    // The safety checks come first: without root the tree may not even be readable.
    ConfigAccess access = ConfigAccess::failed;
    if (cardMayBeWritten(location)) {
        access = functionExists(location) ? writeConfig(location, registerNumber, width, in->ecx & laneMask)
                                          : ConfigAccess::noSuchFunction;
    }
    setStatus(out, statusOf(access));
}

}  // namespace

}  // namespace linuxhost

void hostPciBiosCall(const RegisterBlock* in, RegisterBlock* out) {
    using namespace linuxhost;
    *out = *in;
    const std::uint8_t function = static_cast<std::uint8_t>(in->eax);
    if (((in->eax >> 8) & 0xFF) != PCI_FUNCTION_ID) {
        setStatus(out, PCI_FUNC_NOT_SUPPORTED);
        return;
    }
    switch (function) {
        case PCI_BIOS_PRESENT:
            answerInstallationCheck(out);
            return;
        case FIND_PCI_DEVICE:
            findDevice(in, out);
            return;
        case FIND_PCI_CLASS_CODE:
            findClassCode(in, out);
            return;
        default:
            break;
    }
    if (function >= READ_CONFIG_BYTE && function <= WRITE_CONFIG_DWORD) {
        accessConfig(function, in, out);
        return;
    }
    // Special cycles (06h) and anything else: sysfs offers no way to them.
    setStatus(out, PCI_FUNC_NOT_SUPPORTED);
}
