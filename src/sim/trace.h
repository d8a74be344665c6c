// The record of every host call and device access a machine served, in order,
// with the virtual time at which each began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace sim {

enum class TraceKind {
    BiosCall,           // in/out: the register blocks
    MapRequest,         // physical, size; linear (0 when refused); ok
    RealModeInterrupt,  // value: interrupt number; in/out; ok
    Read8,
    Write8,
    Read32,
    Write32,
    ClockRead,  // value: the microseconds returned
};

struct TraceEvent {
    TraceKind kind = TraceKind::Read8;
    std::uint64_t timeNs = 0;  // virtual time when the call began
    RegisterBlock in{};
    RegisterBlock out{};
    std::uintptr_t linear = 0;
    std::uint32_t physical = 0;
    std::uint32_t size = 0;
    std::uint64_t value = 0;
    bool ok = true;

    std::uint8_t function() const { return static_cast<std::uint8_t>(in.eax & 0xFF); }  // AL of a BIOS call
    std::uint8_t status() const { return static_cast<std::uint8_t>((out.eax >> 8) & 0xFF); }  // AH after it
};

struct Trace {
    std::vector<TraceEvent> events;
    std::size_t limit = 1u << 18;
    std::size_t dropped = 0;  // events past the limit
    bool enabled = true;
    // Called with each event as it is recorded, for tests that look at the
    // program's own state at the moment of one access.
    std::function<void(const TraceEvent&)> onEvent;

    void add(const TraceEvent& event);
    void clear();
    // Only the events of one kind.
    std::vector<TraceEvent> ofKind(TraceKind kind) const;
    // One line per event, and a last line for the events not kept.
    std::string text() const;
};

const char* traceKindName(TraceKind kind);
std::string traceLine(const TraceEvent& event);

}  // namespace sim
