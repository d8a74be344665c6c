/*
 * Answers PCI BIOS calls against the virtual bus, with arguments in one register block and results
 * in another. A call is first checked for being a PCI BIOS call at all, then offered to the fault
 * rules, and reaches the real service in serve if no rule answers it. reset installs the BIOS
 * description and the rules, and the rules' match counters run on from call to call until the next
 * reset.
 */
#include "sim/pci_bios_service.h"

namespace sim {

namespace {

constexpr std::uint8_t SUCCESSFUL = 0x00;
constexpr std::uint8_t FUNC_NOT_SUPPORTED = 0x81;
constexpr std::uint8_t BAD_VENDOR_ID = 0x83;
constexpr std::uint8_t DEVICE_NOT_FOUND = 0x86;
constexpr std::uint8_t BAD_REGISTER_NUMBER = 0x87;

// Puts the status in AH and sets carry for anything but success, leaving AL and the upper half
// alone: EAX 0x0000B102 with DEVICE_NOT_FOUND becomes 0x00008602, carry 1.
void setStatus(RegisterBlock& out, std::uint8_t status) {
    out.eax = (out.eax & 0xFFFF00FFu) | static_cast<std::uint32_t>(status) << 8;
    out.carry = status == SUCCESSFUL ? 0 : 1;
}

void setBx(RegisterBlock& out, std::uint16_t value) {
    out.ebx = (out.ebx & 0xFFFF0000u) | value;
}

// The configuration-space functions: 08h-0Ah read, 0Bh-0Dh write.
bool isConfigFunction(std::uint8_t function) {
    return function >= 0x08 && function <= 0x0D;
}

// Byte, word or dword access width of a configuration function.
std::uint32_t accessWidth(std::uint8_t function) {
    // Reads and writes each run byte, word, dword: 0Ch gives (12 - 8) % 3 = 1, so 1 << 1 = 2
    // bytes. The function must have passed isConfigFunction, since a number below 08h would make
    // the shift count wrong.
    return 1u << ((function - 0x08) % 3);
}

// The index counts from 0 over the matches in bus order, so index 1 asks for the second one. When
// there are too few, BX stays as the caller passed it.
template <typename Match>
bool findNth(const PciBus& bus, std::uint8_t lastBus, std::uint16_t index, Match match, RegisterBlock& out) {
    std::uint32_t seen = 0;
    for (const VirtualDevice& device : bus.devices) {
        if (device.function.slot.bus > lastBus || !match(device.function)) {
            continue;
        }
        if (seen++ == index) {
            setBx(out, device.function.slot.address());
            setStatus(out, SUCCESSFUL);
            return true;
        }
    }
    setStatus(out, DEVICE_NOT_FOUND);
    return false;
}

}  // namespace

void PciBiosService::reset(const BiosDescription& description, const std::vector<BiosFault>& biosFaults) {
    bios = description;
    faults = biosFaults;
    // One counter for each rule, at the same position; injectFault indexes both lists together.
    faultMatches.assign(faults.size(), 0);
}

bool PciBiosService::injectFault(const RegisterBlock& in, RegisterBlock& out) {
    const std::uint8_t function = static_cast<std::uint8_t>(in.eax & 0xFF);
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const BiosFault& fault = faults[i];
        if (fault.function != function) {
            continue;
        }
        // A rule without a slot or register number matches any. Where it has one, BX or DI is
        // compared whatever the function is.
        if (fault.slot && fault.slot->address() != (in.ebx & 0xFFFF)) {
            continue;
        }
        if (fault.registerNumber && *fault.registerNumber != (in.edi & 0xFFFF)) {
            continue;
        }
        // Counted before nth is tested, so nth 1 fires on the first matching call and nth 0 on
        // every one the rule sees. A match that does not fire lets the search go on; one that
        // fires ends it, and later rules do not count that call.
        ++faultMatches[i];
        if (fault.nth == 0 || faultMatches[i] == fault.nth) {
            out.eax = (out.eax & 0xFFFF00FFu) | static_cast<std::uint32_t>(fault.status) << 8;
            out.carry = fault.carry ? 1 : 0;
            return true;
        }
    }
    return false;
}

void PciBiosService::call(PciBus& bus, const RegisterBlock& in, RegisterBlock& out) {
    // Registers that nothing below sets keep the caller's values, also when a fault or an error
    // answers.
    out = in;
    if (!bios.present || ((in.eax >> 8) & 0xFF) != 0xB1) {
        setStatus(out, FUNC_NOT_SUPPORTED);
        return;
    }
    // A fired fault replaces the service: a write it answers never reaches the configuration
    // space.
    if (injectFault(in, out)) {
        return;
    }
    serve(bus, in, out);
}

void PciBiosService::serve(PciBus& bus, const RegisterBlock& in, RegisterBlock& out) const {
    const std::uint8_t function = static_cast<std::uint8_t>(in.eax & 0xFF);
    const std::uint16_t index = static_cast<std::uint16_t>(in.esi & 0xFFFF);
    switch (function) {
        case 0x01:
            out.edx = bios.signature;
            out.eax = (out.eax & 0xFFFFFF00u) | bios.hardwareMechanism;
            // Major version in BH, minor in BL: 0x02 and 0x10 give 0x0210.
            setBx(out, static_cast<std::uint16_t>(bios.interfaceMajor << 8 | bios.interfaceMinor));
            out.ecx = (out.ecx & 0xFFFFFF00u) | bios.lastBus;
            setStatus(out, SUCCESSFUL);
            return;
        case 0x02: {
            const std::uint16_t deviceId = static_cast<std::uint16_t>(in.ecx & 0xFFFF);
            const std::uint16_t vendorId = static_cast<std::uint16_t>(in.edx & 0xFFFF);
            if (vendorId == 0xFFFF) {
                setStatus(out, BAD_VENDOR_ID);
                return;
            }
            findNth(bus, bios.lastBus, index, [&](const PciFunction& f) {
                return f.vendorId() == vendorId && f.deviceId() == deviceId;
            }, out);
            return;
        }
        case 0x03: {
            const std::uint32_t classCode = in.ecx & 0xFFFFFF;
            findNth(bus, bios.lastBus, index, [&](const PciFunction& f) { return f.classCode() == classCode; }, out);
            return;
        }
        case 0x06:
            // The bus number in BH decides the answer; no device is told of the cycle.
            setStatus(out, ((in.ebx >> 8) & 0xFF) <= bios.lastBus ? SUCCESSFUL : DEVICE_NOT_FOUND);
            return;
        default:
            break;
    }
    if (!isConfigFunction(function)) {
        setStatus(out, FUNC_NOT_SUPPORTED);
        return;
    }
    const std::uint32_t width = accessWidth(function);
    const std::uint32_t reg = in.edi & 0xFFFF;
    // Alignment also keeps the access within the 256 bytes: a dword at 0xFC ends at 0xFF, while
    // one at 0xFE is refused, as 254 % 4 = 2.
    if (reg > 0xFF || reg % width != 0) {
        setStatus(out, BAD_REGISTER_NUMBER);
        return;
    }
    VirtualDevice* device = bus.find(PciSlot::fromAddress(static_cast<std::uint16_t>(in.ebx & 0xFFFF)));
    // A dword has its own case because shifting a 32-bit value by 32 is undefined. A word gives (1
    // << 16) - 1 = 0xFFFF.
    const std::uint32_t laneMask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (function <= 0x0A) {
        std::uint32_t value = laneMask;  // an empty slot answers all-ones
        if (device != nullptr) {
            value = 0;
            for (std::uint32_t i = 0; i < width; ++i) {
                value |= static_cast<std::uint32_t>(device->function.readByte(static_cast<std::uint8_t>(reg + i)))
                         << (8 * i);
            }
        }
        // A byte or word read replaces CL or CX and keeps the rest of ECX.
        out.ecx = (out.ecx & ~laneMask) | value;
    } else if (device != nullptr) {
        for (std::uint32_t i = 0; i < width; ++i) {
            // Each byte takes effect at once, so a dword write that moves a BAR can pass through
            // addresses made of old and new bytes.
            device->function.writeByte(static_cast<std::uint8_t>(reg + i), static_cast<std::uint8_t>(in.ecx >> (8 * i)));
        }
    }
    // A write to an empty slot gets here too: it is dropped and still succeeds.
    setStatus(out, SUCCESSFUL);
}

}  // namespace sim
