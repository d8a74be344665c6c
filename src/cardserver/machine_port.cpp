/*
 * Passes the guest's accesses on to the simulated machine and records each in its trace.
 * Configuration accesses go through whole and are recorded as PCI BIOS calls; memory accesses are
 * first cut into the aligned dwords and single bytes that the trace can hold. The public methods
 * do the access and take the time, and traceConfig and traceMemory build the event.
 */
#include "cardserver/machine_port.h"

#include "platform/pci_bios.h"
#include "platform/pci_bios_service.h"

namespace cardserver {

namespace {

// AH of a PCI BIOS call, as the trace records the guest's accesses.
constexpr std::uint32_t PCI_BIOS_FUNCTION = std::uint32_t{PCI_FUNCTION_ID} << 8;

// Added to the byte function's number, this gives the word or dword function, so those numbers
// must follow each other in the order byte, word, dword.
std::uint32_t widthIndex(unsigned width) {
    return width == 1 ? 0 : width == 2 ? 1 : 2;
}

// The trace knows bytes and dwords: a dword access at a dword boundary is
// one entry, anything else one entry per byte.
bool oneDword(std::uint32_t address, unsigned width) {
    return width == 4 && address % 4 == 0;
}

}  // namespace

std::uint32_t MachinePort::configRead(sim::PciSlot slot, std::uint8_t offset, unsigned width) {
    const std::uint32_t value = machine_.configRead(slot, offset, width);
    traceConfig(READ_CONFIG_BYTE + widthIndex(width), slot, offset, value);
    return value;
}

void MachinePort::configWrite(sim::PciSlot slot, std::uint8_t offset, unsigned width, std::uint32_t value) {
    machine_.configWrite(slot, offset, width, value);
    traceConfig(WRITE_CONFIG_BYTE + widthIndex(width), slot, offset, value);
}

// The start time is taken before the access, which may itself move the machine's clock. A read is
// recorded afterwards, when its value is known.
std::uint32_t MachinePort::memoryRead(std::uint32_t address, unsigned width) {
    if (oneDword(address, width)) {
        const std::uint64_t start = machine_.nowNs();
        const std::uint32_t value = machine_.memoryRead(address, 4);
        traceMemory(sim::TraceKind::Read32, start, address, value);
        return value;
    }
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const std::uint64_t start = machine_.nowNs();
        const std::uint32_t byte = machine_.memoryRead(address + i, 1);
        traceMemory(sim::TraceKind::Read8, start, address + i, byte);
        // The lowest address gives the lowest byte: 0x34 at 0x1001 and 0x12 at 0x1002 make 0x1234.
        value |= byte << (8 * i);
    }
    return value;
}

// A write is recorded before it is made, so one that ends in sim::PowerCut is still in the trace.
void MachinePort::memoryWrite(std::uint32_t address, unsigned width, std::uint32_t value) {
    if (oneDword(address, width)) {
        traceMemory(sim::TraceKind::Write32, machine_.nowNs(), address, value);
        machine_.memoryWrite(address, 4, value);
        return;
    }
    for (unsigned i = 0; i < width; ++i) {
        const std::uint32_t byte = (value >> (8 * i)) & 0xFF;
        traceMemory(sim::TraceKind::Write8, machine_.nowNs(), address + i, byte);
        machine_.memoryWrite(address + i, 1, byte);
    }
}

void MachinePort::traceConfig(std::uint32_t function, sim::PciSlot slot, std::uint8_t offset, std::uint32_t value) {
    sim::TraceEvent event;
    event.kind = sim::TraceKind::BiosCall;
    event.timeNs = machine_.nowNs();
    // The value goes in the same register for reads and writes, and the input block is copied to
    // the output, so a read's result shows in both; only the output gets the success status.
    event.in = RegisterBlock{PCI_BIOS_FUNCTION | function, slot.address(), value, 0, 0, offset, 0};
    event.out = event.in;
    setPciBiosStatus(&event.out, PCI_SUCCESSFUL);
    machine_.trace().add(event);
}

void MachinePort::traceMemory(sim::TraceKind kind, std::uint64_t startNs, std::uint32_t address, std::uint32_t value) {
    sim::TraceEvent event;
    event.kind = kind;
    event.timeNs = startNs;
    event.linear = address;  // the guest's kernel maps it; the server sees only the physical address
    event.physical = address;
    event.value = value;
    machine_.trace().add(event);
}

}  // namespace cardserver
