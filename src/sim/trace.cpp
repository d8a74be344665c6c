/*
 * Collects events up to a limit and renders them as text. add() either appends an event or counts
 * it as dropped, and text() passes the kept events through traceLine(), which picks the fields to
 * print by the event's kind. What is kept is the start of a run, not its end, so a long run needs
 * clear() before the part of interest.
 */
#include "sim/trace.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

void Trace::add(const TraceEvent& event) {
    if (!enabled) {
        return;
    }
    // With a limit of 2, a third event only raises `dropped` to 1, and onEvent is not called for
    // it.
    if (events.size() >= limit) {
        ++dropped;
        return;
    }
    events.push_back(event);
    // The event is stored first, so the callback already finds it at the end of `events`.
    if (onEvent) {
        onEvent(event);
    }
}

// Leaves `limit`, `enabled` and `onEvent` as they were set.
void Trace::clear() {
    events.clear();
    dropped = 0;
}

std::vector<TraceEvent> Trace::ofKind(TraceKind kind) const {
    std::vector<TraceEvent> selected;
    for (const TraceEvent& event : events) {
        if (event.kind == kind) {
            selected.push_back(event);
        }
    }
    return selected;
}

const char* traceKindName(TraceKind kind) {
    switch (kind) {
        case TraceKind::BiosCall: return "bios";
        case TraceKind::MapRequest: return "map";
        case TraceKind::RealModeInterrupt: return "int";
        case TraceKind::Read8: return "read8";
        case TraceKind::Write8: return "write8";
        case TraceKind::Read32: return "read32";
        case TraceKind::Write32: return "write32";
        case TraceKind::ClockRead: return "clock";
    }
    // Reached only by a value outside the enumeration, since the switch names each kind.
    return "?";
}

static std::string registersText(const RegisterBlock& r) {
    char text[160];
    std::snprintf(text, sizeof text, "eax=%08" PRIx32 " ebx=%08" PRIx32 " ecx=%08" PRIx32 " edx=%08" PRIx32
                  " esi=%08" PRIx32 " edi=%08" PRIx32 " cf=%" PRIu32,
                  r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.carry);
    return text;
}

std::string traceLine(const TraceEvent& e) {
    char head[64];
    // Nanoseconds are printed as microseconds with three decimals: 1234567 gives 1234.567.
    std::snprintf(head, sizeof head, "%12.3f %-7s ", static_cast<double>(e.timeNs) / 1000.0, traceKindName(e.kind));
    char body[128];
    switch (e.kind) {
        case TraceKind::BiosCall:
            std::snprintf(body, sizeof body, "ax=%04" PRIx32 " status=%02x", e.in.eax & 0xFFFF, e.status());
            return head + std::string(body) + " in[" + registersText(e.in) + "] out[" + registersText(e.out) + "]";
        case TraceKind::RealModeInterrupt:
            std::snprintf(body, sizeof body, "int=%02" PRIx64 " %s", e.value, e.ok ? "served" : "refused");
            return head + std::string(body) + " in[" + registersText(e.in) + "] out[" + registersText(e.out) + "]";
        case TraceKind::MapRequest:
            std::snprintf(body, sizeof body, "phys=%08" PRIx32 " size=%08" PRIx32 " linear=%#" PRIxPTR " %s",
                          e.physical, e.size, e.linear, e.ok ? "mapped" : "refused");
            break;
        case TraceKind::ClockRead:
            std::snprintf(body, sizeof body, "us=%" PRIu64, e.value);
            break;
        default:
            // The `*` takes its width from the argument before the value: 5 prints as 05 for a
            // byte access and as 00000005 for a 32-bit one.
            std::snprintf(body, sizeof body, "linear=%#" PRIxPTR " phys=%08" PRIx32 " value=%0*" PRIx64, e.linear,
                          e.physical, (e.kind == TraceKind::Read8 || e.kind == TraceKind::Write8) ? 2 : 8, e.value);
            break;
    }
    return head + std::string(body);
}

std::string Trace::text() const {
    std::string text;
    for (const TraceEvent& event : events) {
        text += traceLine(event);
        text += '\n';
    }
    if (dropped != 0) {
        text += "# " + std::to_string(dropped) + " further events not kept\n";
    }
    return text;
}

}  // namespace sim
