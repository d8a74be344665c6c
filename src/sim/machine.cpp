/*
 * Serves the program's host calls from the virtual BIOS, the address mapping and the bus, all on
 * one clock. A device access is translated from linear to physical, charged to the clock, passed
 * to the region that decodes it, and traced. A host call that completes ends in hostCallMade,
 * which counts it and raises any signal due. The configuration and memory functions work below
 * that layer, without cost, trace or count, and the inspection functions read the devices' state
 * as it stands.
 */
#include "sim/machine.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <unistd.h>

#include "common/message_sink.h"

namespace sim {

// The bus is given the machine's own clock, a member declared before it, so the clock is built
// first and outlives the bus.
Machine::Machine(const MachineDescription& description) : description_(description) {
    bus_.reset(description.devices, clock_);
    bios_.reset(description.bios, description.biosFaults);
    mapping_.reset(description.mappingFaults);
    trace_.limit = description.traceLimit;
}

// Destroying a machine that is not the installed one leaves the installation alone.
Machine::~Machine() {
    if (installedMachine() == this) {
        installMachine(nullptr);
    }
}

void Machine::pciBiosCall(const RegisterBlock* in, RegisterBlock* out) {
    TraceEvent event;
    event.kind = TraceKind::BiosCall;
    event.timeNs = clock_.nowNs();
    event.in = *in;
    // The answer is built in a block of its own, so `in` and `out` may be the same block.
    RegisterBlock result{};
    bios_.call(bus_, *in, result);
    *out = result;
    event.out = result;
    event.ok = result.carry == 0;
    clock_.advance(description_.costs.biosCallNs);
    trace_.add(event);
    // Comes last, so that a signal raised here finds the answer stored and the trace entry made.
    hostCallMade();
}

// A refused request still costs time, is traced with a linear address of 0 and counts as a host
// call.
int Machine::mapPhysical(std::uint32_t physicalBase, std::uint32_t size, std::uintptr_t* linearAddress) {
    TraceEvent event;
    event.kind = TraceKind::MapRequest;
    event.timeNs = clock_.nowNs();
    event.physical = physicalBase;
    event.size = size;
    const std::optional<std::uintptr_t> linear = mapping_.map(physicalBase, size);
    clock_.advance(description_.costs.mapRequestNs);
    event.ok = linear.has_value();
    event.linear = linear.value_or(0);
    trace_.add(event);
    hostCallMade();
    if (!linear) {
        return 0;
    }
    *linearAddress = *linear;
    return 1;
}

int Machine::realModeInterrupt(std::uint8_t interruptNumber, RegisterBlock* registers) {
    TraceEvent event;
    event.kind = TraceKind::RealModeInterrupt;
    event.timeNs = clock_.nowNs();
    event.value = interruptNumber;
    event.in = *registers;
    clock_.advance(description_.costs.interruptNs);
    // AH is bits 8 to 15 of EAX: interrupt 0x1A with EAX = 0xB102 gives 0xB1 and is served. A
    // refused interrupt leaves the registers unchanged but is charged, traced and counted.
    event.ok = interruptNumber == 0x1A && ((registers->eax >> 8) & 0xFF) == 0xB1;
    if (event.ok) {
        RegisterBlock result{};
        bios_.call(bus_, *registers, result);
        *registers = result;
    }
    event.out = *registers;
    trace_.add(event);
    hostCallMade();
    return event.ok ? 1 : 0;
}

// One mapping must hold all the bytes: a 4-byte access that starts 2 bytes before a mapping's end
// aborts too. This runs before the access is charged or traced.
std::uint32_t Machine::physicalOrDie(std::uintptr_t address, std::uint32_t bytes, const char* access) {
    MessageSink& messages = messagesOr(nullptr);
    const std::optional<std::uint32_t> physical = mapping_.physicalOf(address, bytes);
    if (!physical) {
        messages.err("virtual PC: %s at linear address %#" PRIxPTR " outside every mapping\n", access,
                     address);
        std::abort();
    }
    return *physical;
}

void Machine::hostCallMade() {
    ++hostCalls_;
    // Without signal faults the flash counters are not gathered and eventsBefore_ stays zero.
    if (description_.signalFaults.empty()) return;
    // The EPROMs' events so far, and how far they had got before this call.
    FlashCounters now;
    // Stores and pages are summed over the flash parts of all devices, so a fault's event number
    // refers to the whole machine, not to one card.
    for (const VirtualDevice& device : bus_.devices) {
        if (!device.flash) continue;
        now.storesReached += device.flash->counters.storesReached;
        now.pagesProgrammed += device.flash->counters.pagesProgrammed;
    }
    // True when event `nth` happened during this call. With nth = 5, before = 3 and after = 6 it
    // holds now, and not at the next call, where before is 6. One call may pass several events, so
    // testing for equality could miss one; 0 means not set.
    const auto reached = [](std::uint64_t nth, std::uint64_t before, std::uint64_t after) {
        return nth != 0 && before < nth && nth <= after;
    };
    for (const SignalFault& fault : description_.signalFaults) {
        // The call number counts only when neither a store nor a page is set. A fault with all
        // three at 0 stays silent, since hostCalls_ is at least 1 here.
        const bool byEvent = fault.afterStore != 0 || fault.afterPage != 0;
        if (byEvent ? reached(fault.afterStore, eventsBefore_.storesReached, now.storesReached) ||
                          reached(fault.afterPage, eventsBefore_.pagesProgrammed, now.pagesProgrammed)
                    : fault.afterCall == hostCalls_) {
            ::kill(::getpid(), fault.signal);
        }
    }
    // Moved on only after the loop, so that all faults are tested against the same interval.
    eventsBefore_ = now;
}

// Device accesses and clock reads pass this check of `enabled`; BIOS calls, mapping requests and
// interrupts hand their events to the trace without it.
void Machine::traceAccess(TraceKind kind, std::uint64_t startNs, std::uintptr_t linear, std::uint32_t physical,
                          std::uint64_t value) {
    if (!trace_.enabled) {
        return;
    }
    TraceEvent event;
    event.kind = kind;
    event.timeNs = startNs;
    event.linear = linear;
    event.physical = physical;
    event.value = value;
    trace_.add(event);
}

std::uint32_t Machine::memoryRead(std::uint32_t physical, unsigned width) {
    const std::optional<BusTarget> target = bus_.decode(physical);
    if (!target) {
        // Width 4 is handled apart because shifting a 32-bit value by 32 is undefined; widths 1
        // and 2 give 0xFF and 0xFFFF.
        return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;  // master abort
    }
    // Only the first address is decoded for an access the region takes whole. A wider one is split
    // into bytes that are each decoded anew, so some may fall in another region or in none.
    // Regions must accept width 1, or the split would recurse without end.
    if (width <= target->region->maxWidth) {
        return target->region->read(target->offset, width);
    }
    std::uint32_t value = 0;
    // The lowest address gives the lowest byte: 12 34 56 78 in memory reads as 0x78563412.
    for (unsigned i = 0; i < width; ++i) {
        value |= memoryRead(physical + i, 1) << (8 * i);
    }
    return value;
}

void Machine::memoryWrite(std::uint32_t physical, unsigned width, std::uint32_t value) {
    const std::optional<BusTarget> target = bus_.decode(physical);
    if (!target) {
        return;
    }
    if (width <= target->region->maxWidth) {
        target->region->write(target->offset, width, value);
        return;
    }
    // The bytes go out in ascending address order, which matters to a part that takes stores as
    // commands: 0x44332211 arrives as 11, 22, 33, 44.
    for (unsigned i = 0; i < width; ++i) {
        memoryWrite(physical + i, 1, (value >> (8 * i)) & 0xFF);
    }
}

// The offset wraps within the 256 bytes: width 4 at 0xFE reads FE, FF, 00 and 01.
std::uint32_t Machine::configRead(PciSlot slot, std::uint8_t offset, unsigned width) const {
    const VirtualDevice* device = bus_.find(slot);
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const std::uint8_t byte = device == nullptr ? 0xFF : device->function.readByte(static_cast<std::uint8_t>(offset + i));
        value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return value;
}

// Uses writeByte, which keeps read-only bits, where setConfigByte uses the raw setByte.
void Machine::configWrite(PciSlot slot, std::uint8_t offset, unsigned width, std::uint32_t value) {
    if (VirtualDevice* device = bus_.find(slot)) {
        for (unsigned i = 0; i < width; ++i) {
            device->function.writeByte(static_cast<std::uint8_t>(offset + i), static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
}

std::uint32_t Machine::deviceRead(std::uintptr_t address, std::uint32_t width) {
    const TraceKind kind = width == 1 ? TraceKind::Read8 : TraceKind::Read32;
    const std::uint32_t physical = physicalOrDie(address, width, traceKindName(kind));
    const std::uint64_t start = clock_.nowNs();
    // Charged before the read, so the flash is served at the time the access ends, while the trace
    // keeps the start. A PowerCut thrown by the read leaves it untraced and uncounted, with its
    // time spent.
    clock_.advance(description_.costs.memoryReadNs);
    const std::uint32_t value = memoryRead(physical, width);
    traceAccess(kind, start, address, physical, value);
    hostCallMade();
    return value;
}

void Machine::deviceWrite(std::uintptr_t address, std::uint32_t width, std::uint32_t value) {
    const TraceKind kind = width == 1 ? TraceKind::Write8 : TraceKind::Write32;
    const std::uint32_t physical = physicalOrDie(address, width, traceKindName(kind));
    const std::uint64_t start = clock_.nowNs();
    clock_.advance(description_.costs.postedWriteNs);
    // Traced before the store is made, unlike a read, so a store that ends in a PowerCut is still
    // in the trace, though hostCallMade is not reached.
    traceAccess(kind, start, address, physical, value);
    memoryWrite(physical, width, value);
    hostCallMade();
}

std::uint8_t Machine::read8(std::uintptr_t address) {
    return static_cast<std::uint8_t>(deviceRead(address, 1));
}

void Machine::write8(std::uintptr_t address, std::uint8_t value) {
    deviceWrite(address, 1, value);
}

std::uint32_t Machine::read32(std::uintptr_t address) {
    return deviceRead(address, 4);
}

void Machine::write32(std::uintptr_t address, std::uint32_t value) {
    deviceWrite(address, 4, value);
}

std::uint64_t Machine::microseconds() {
    const std::uint64_t start = clock_.nowNs();
    // The time returned includes the cost of asking, so with a nonzero cost a polling loop moves
    // even a purely virtual clock forward.
    clock_.advance(description_.costs.clockReadNs);
    const std::uint64_t us = clock_.nowUs();
    traceAccess(TraceKind::ClockRead, start, 0, 0, us);
    hostCallMade();
    return us;
}

std::vector<DeviceInfo> Machine::devices() const {
    std::vector<DeviceInfo> list;
    for (const VirtualDevice& device : bus_.devices) {
        list.push_back({device.function.slot, device.function.vendorId(), device.function.deviceId(),
                        device.function.kind, device.flash != nullptr});
    }
    return list;
}

std::uint8_t Machine::configByte(PciSlot slot, std::uint8_t offset) const {
    return static_cast<std::uint8_t>(configRead(slot, offset, 1));
}

std::uint16_t Machine::configWord(PciSlot slot, std::uint8_t offset) const {
    return static_cast<std::uint16_t>(configRead(slot, offset, 2));
}

std::uint32_t Machine::configDword(PciSlot slot, std::uint8_t offset) const {
    return configRead(slot, offset, 4);
}

void Machine::setConfigByte(PciSlot slot, std::uint8_t offset, std::uint8_t value) {
    if (VirtualDevice* device = bus_.find(slot)) {
        device->function.setByte(offset, value);
    }
}

// Low byte first: 0x1234 at 0x10 puts 0x34 at 0x10 and 0x12 at 0x11.
void Machine::setConfigWord(PciSlot slot, std::uint8_t offset, std::uint16_t value) {
    setConfigByte(slot, offset, static_cast<std::uint8_t>(value));
    setConfigByte(slot, static_cast<std::uint8_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

void Machine::setConfigDword(PciSlot slot, std::uint8_t offset, std::uint32_t value) {
    setConfigWord(slot, offset, static_cast<std::uint16_t>(value));
    setConfigWord(slot, static_cast<std::uint8_t>(offset + 2), static_cast<std::uint16_t>(value >> 16));
}

// The device keeps ownership of the part; the caller only borrows the pointer.
FlashEprom* Machine::flash(PciSlot slot) {
    VirtualDevice* device = bus_.find(slot);
    return device == nullptr ? nullptr : device->flash.get();
}

// Copies the cells without settling the part, so a cycle whose time is up but which no access has
// yet ended is missing too.
std::vector<std::uint8_t> Machine::eprom(PciSlot slot) const {
    const VirtualDevice* device = bus_.find(slot);
    return device == nullptr || !device->flash ? std::vector<std::uint8_t>{} : device->flash->cells;
}

void Machine::setEprom(PciSlot slot, const std::vector<std::uint8_t>& contents) {
    if (FlashEprom* part = flash(slot)) {
        // Short contents are padded with 0xFF and long ones cut at EPROM_SIZE. Only the cells are
        // replaced; the part's state, counters and page buffer stay.
        std::vector<std::uint8_t> cells(EPROM_SIZE, 0xFF);
        std::copy_n(contents.begin(), std::min<std::size_t>(contents.size(), EPROM_SIZE), cells.begin());
        part->cells = cells;
    }
}

// Zero counters also stand for an empty slot or a card without flash; hasFlash in devices() tells
// these apart.
FlashCounters Machine::flashCounters(PciSlot slot) const {
    const VirtualDevice* device = bus_.find(slot);
    return device == nullptr || !device->flash ? FlashCounters{} : device->flash->counters;
}

// The state is not settled first, so WriteCycle may still show after the cycle's time is over.
// Ready is also the answer where there is no flash.
FlashState Machine::flashState(PciSlot slot) const {
    const VirtualDevice* device = bus_.find(slot);
    return device == nullptr || !device->flash ? FlashState::Ready : device->flash->state;
}

}  // namespace sim
