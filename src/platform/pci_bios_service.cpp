/*
 * Answers one PCI BIOS call by turning the caller's registers into calls on the backend's function
 * pointers. servePciBios copies the input block to the output, checks AH and dispatches on AL. A
 * handler then overwrites just the registers that carry its answer, so the rest come back as the
 * caller set them. Every path ends in setPciBiosStatus, which fills AH and the carry flag. Nothing
 * is kept between calls: a search lists and reads the functions anew.
 */
#include "platform/pci_bios_service.h"

#include "platform/pci_config_header.h"

namespace {

// The upper half of EBX is not part of an answer and keeps the caller's value.
void setBx(RegisterBlock* out, std::uint16_t value) {
    out->ebx = (out->ebx & 0xFFFF0000u) | value;
}

void answerInstallationCheck(const PciBiosBackend& backend, RegisterBlock* out) {
    PciBiosIdentity identity{};
    if (!backend.identify(backend.context, &identity)) {
        setPciBiosStatus(out, PCI_FUNC_NOT_SUPPORTED);
        return;
    }
    out->edx = identity.signature;
    out->eax = (out->eax & 0xFFFFFF00u) | identity.hardwareMechanism;
    // Major version in BH, minor in BL: 2 and 10h give 0210h.
    setBx(out, static_cast<std::uint16_t>(identity.interfaceMajor << 8 | identity.interfaceMinor));
    out->ecx = (out->ecx & 0xFFFFFF00u) | identity.lastBus;
    setPciBiosStatus(out, PCI_SUCCESSFUL);
}

// Finds the index-th listed function whose configuration dword at `offset`,
// masked, equals `wanted`.
void findNth(const PciBiosBackend& backend, std::uint32_t offset, std::uint32_t mask, std::uint32_t wanted,
             std::uint16_t index, RegisterBlock* out) {
    std::vector<pciAddress> functions;
    if (!backend.listFunctions(backend.context, &functions)) {
        // A failed listing may have left some entries; dropping them makes the search end as not
        // found.
        functions.clear();
    }
    std::uint32_t seen = 0;
    for (const pciAddress address : functions) {
        std::uint32_t value = 0;
        // A function that cannot be read is passed over and does not use up an index.
        if (backend.readConfig(backend.context, address, offset, 4, &value) != PciConfigAccess::done ||
            (value & mask) != wanted) {
            continue;
        }
        // Counts matches only, from 0: with index 1 the first match raises seen to 1 and the
        // second is returned.
        if (seen++ == index) {
            setBx(out, address);
            setPciBiosStatus(out, PCI_SUCCESSFUL);
            return;
        }
    }
    setPciBiosStatus(out, PCI_DEVICE_NOT_FOUND);
}

void findDevice(const PciBiosBackend& backend, const RegisterBlock* in, RegisterBlock* out) {
    const std::uint32_t deviceId = in->ecx & 0xFFFF;
    const std::uint32_t vendorId = in->edx & 0xFFFF;
    // FFFFh is what an absent function reads as, so it can't name a vendor.
    if (vendorId == 0xFFFF) {
        setPciBiosStatus(out, PCI_BAD_VENDOR_ID);
        return;
    }
    // One dword comparison covers both IDs: device 1234h and vendor 10ABh are sought as 123410ABh.
    findNth(backend, PCI_VENDOR_ID_REGISTER, 0xFFFFFFFFu, deviceId << 16 | vendorId,
            static_cast<std::uint16_t>(in->esi), out);
}

void findClassCode(const PciBiosBackend& backend, const RegisterBlock* in, RegisterBlock* out) {
    // The class code lies above the revision ID in the dword at 08h.
    findNth(backend, PCI_CLASS_REGISTER, 0xFFFFFF00u, (in->ecx & 0xFFFFFF) << 8, static_cast<std::uint16_t>(in->esi),
            out);
}

std::uint8_t statusOf(PciConfigAccess access) {
    switch (access) {
        case PciConfigAccess::done:
            return PCI_SUCCESSFUL;
        case PciConfigAccess::noSuchFunction:
            return PCI_DEVICE_NOT_FOUND;
        case PciConfigAccess::failed:
            break;
    }
    return PCI_ACCESS_FAILED;
}

// Functions 08h to 0Dh: reads of a byte, word, dword, then writes of each.
void accessConfig(const PciBiosBackend& backend, std::uint8_t function, const RegisterBlock* in, RegisterBlock* out) {
    // The remainder picks the width for reads and writes alike: 08h and 0Bh give 1 byte, 09h and
    // 0Ch give 2, 0Ah and 0Dh give 4.
    const std::uint32_t width = 1u << ((function - READ_CONFIG_BYTE) % 3);
    const std::uint32_t registerNumber = in->edi & 0xFFFF;
    // Keeps the backend's promise of an aligned register below 100h, so an access can't run past
    // the end: register 06h passes for a word but not for a dword.
    if (registerNumber > 0xFF || registerNumber % width != 0) {
        setPciBiosStatus(out, PCI_BAD_REGISTER_NUMBER);
        return;
    }
    const pciAddress address = static_cast<pciAddress>(in->ebx & 0xFFFF);
    // Width 4 has its own case because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t laneMask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    PciConfigAccess access = PciConfigAccess::failed;
    if (function < WRITE_CONFIG_BYTE) {
        std::uint32_t value = 0;
        access = backend.readConfig(backend.context, address, registerNumber, width, &value);
        if (access == PciConfigAccess::done) {
            // A byte read replaces CL alone, and a failed read leaves ECX untouched.
            out->ecx = (out->ecx & ~laneMask) | (value & laneMask);
        }
    } else {
        access = backend.writeConfig(backend.context, address, registerNumber, width, in->ecx & laneMask);
    }
    setPciBiosStatus(out, statusOf(access));
}

}  // namespace

// AL and the upper half of EAX survive, so a handler may fill AL first: status 88h turns B108h
// into 8808h and sets carry.
void setPciBiosStatus(RegisterBlock* out, std::uint8_t status) {
    out->eax = (out->eax & 0xFFFF00FFu) | static_cast<std::uint32_t>(status) << 8;
    out->carry = status == PCI_SUCCESSFUL ? 0 : 1;
}

void servePciBios(const PciBiosBackend& backend, const RegisterBlock* in, RegisterBlock* out) {
    *out = *in;
    const std::uint8_t function = static_cast<std::uint8_t>(in->eax & 0xFF);
    if (((in->eax >> 8) & 0xFF) != PCI_FUNCTION_ID) {
        setPciBiosStatus(out, PCI_FUNC_NOT_SUPPORTED);
        return;
    }
    switch (function) {
        case PCI_BIOS_PRESENT:
            answerInstallationCheck(backend, out);
            return;
        case FIND_PCI_DEVICE:
            findDevice(backend, in, out);
            return;
        case FIND_PCI_CLASS_CODE:
            findClassCode(backend, in, out);
            return;
        case GENERATE_SPECIAL_CYCLE:
            // The bus number comes in BH; the cast drops the bits above it.
            setPciBiosStatus(out, backend.specialCycle != nullptr
                                      ? static_cast<std::uint8_t>(backend.specialCycle(backend.context,
                                                                                       static_cast<std::uint8_t>(in->ebx >> 8)))
                                      : PCI_FUNC_NOT_SUPPORTED);
            return;
        default:
            break;
    }
    if (function >= READ_CONFIG_BYTE && function <= WRITE_CONFIG_DWORD) {
        accessConfig(backend, function, in, out);
        return;
    }
    setPciBiosStatus(out, PCI_FUNC_NOT_SUPPORTED);
}
