/*
 * Serves one PCI BIOS call, given as a register block, from the virtual bus. call() turns away
 * what is not a PCI BIOS function, then lets injectFault() end the call with a chosen status, and
 * otherwise passes it to servePciBios(), which reaches the bus through the callbacks here. They
 * share one context pointer, to an object that lives only as long as the call.
 */
#include "sim/virtual_pci_bios.h"

#include "platform/pci_bios_service.h"

namespace sim {

namespace {

// The virtual bus and its BIOS's description, as the service's backend.
struct VirtualBusBackend {
    PciBus& bus;
    const BiosDescription& bios;
};

bool identify(void* context, PciBiosIdentity* identity) {
    const BiosDescription& bios = static_cast<VirtualBusBackend*>(context)->bios;
    *identity = PciBiosIdentity{bios.signature, bios.hardwareMechanism, bios.interfaceMajor, bios.interfaceMinor,
                                bios.lastBus};
    return true;
}

// The functions on buses up to the BIOS's last bus, in slot order.
bool listFunctions(void* context, std::vector<pciAddress>* functions) {
    const VirtualBusBackend& backend = *static_cast<VirtualBusBackend*>(context);
    for (const VirtualDevice& device : backend.bus.devices) {
        if (device.function.slot.bus <= backend.bios.lastBus) {
            functions->push_back(device.function.slot.address());
        }
    }
    return true;
}

// An empty slot answers a read with all ones and ignores a write.
PciConfigAccess readConfig(void* context, pciAddress address, std::uint32_t offset, std::uint32_t width,
                           std::uint32_t* value) {
    const VirtualDevice* device = static_cast<VirtualBusBackend*>(context)->bus.find(PciSlot::fromAddress(address));
    // Width 2 gives (1 << 16) - 1 = 0xFFFF; width 4 is set apart because shifting a 32-bit value
    // by 32 is undefined.
    if (device == nullptr) {
        *value = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        return PciConfigAccess::done;
    }
    *value = 0;
    // Lowest byte first: bytes 0x34 and 0x12 at consecutive offsets read as 0x1234 with width 2.
    for (std::uint32_t i = 0; i < width; ++i) {
        *value |= static_cast<std::uint32_t>(device->function.readByte(static_cast<std::uint8_t>(offset + i))) << (8 * i);
    }
    return PciConfigAccess::done;
}

PciConfigAccess writeConfig(void* context, pciAddress address, std::uint32_t offset, std::uint32_t width,
                            std::uint32_t value) {
    VirtualDevice* device = static_cast<VirtualBusBackend*>(context)->bus.find(PciSlot::fromAddress(address));
    if (device != nullptr) {
        for (std::uint32_t i = 0; i < width; ++i) {
            device->function.writeByte(static_cast<std::uint8_t>(offset + i), static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    return PciConfigAccess::done;
}

// No device sees the cycle; only the bus number decides the status.
PciStatus specialCycle(void* context, std::uint8_t bus) {
    return bus <= static_cast<VirtualBusBackend*>(context)->bios.lastBus ? PCI_SUCCESSFUL : PCI_DEVICE_NOT_FOUND;
}

}  // namespace

void VirtualPciBios::reset(const BiosDescription& description, const std::vector<BiosFault>& biosFaults) {
    bios = description;
    faults = biosFaults;
    // Counters pair with faults by index, so both must change together; a reset starts each count
    // again.
    faultMatches.assign(faults.size(), 0);
}

bool VirtualPciBios::injectFault(const RegisterBlock& in, RegisterBlock& out) {
    const std::uint8_t function = static_cast<std::uint8_t>(in.eax & 0xFF);
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const BiosFault& fault = faults[i];
        if (fault.function != function) {
            continue;
        }
        // A fault without a slot or register number matches any; those set are compared with BX
        // and DI.
        if (fault.slot && fault.slot->address() != (in.ebx & 0xFFFF)) {
            continue;
        }
        if (fault.registerNumber && *fault.registerNumber != (in.edi & 0xFFFF)) {
            continue;
        }
        // Counted before the test, so with `nth` = 3 two matching calls pass and the third fails,
        // while 0 fails every match. A fault that fires ends the loop, so those after it do not
        // count that call.
        ++faultMatches[i];
        if (fault.nth == 0 || faultMatches[i] == fault.nth) {
            // Only AH changes: 0x0000B10A with status 0x87 becomes 0x0000870A.
            out.eax = (out.eax & 0xFFFF00FFu) | static_cast<std::uint32_t>(fault.status) << 8;
            out.carry = fault.carry ? 1 : 0;
            return true;
        }
    }
    return false;
}

void VirtualPciBios::call(PciBus& bus, const RegisterBlock& in, RegisterBlock& out) {
    out = in;
    if (!bios.present || ((in.eax >> 8) & 0xFF) != PCI_FUNCTION_ID) {
        setPciBiosStatus(&out, PCI_FUNC_NOT_SUPPORTED);
        return;
    }
    // Comes after the check above, so a call refused there does not advance a fault's count.
    if (injectFault(in, out)) {
        return;
    }
    VirtualBusBackend context{bus, bios};
    const PciBiosBackend backend = {&context, identify, listFunctions, readConfig, writeConfig, specialCycle};
    servePciBios(backend, &in, &out);
}

}  // namespace sim
