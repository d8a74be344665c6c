// The machine's only time: nanoseconds that advance by the cost of each
// access and never by waiting. A machine that serves a real guest instead
// reads its time from a source (the host's monotonic clock), and what
// advance() adds comes on top of it.
#pragma once

#include <cstdint>

namespace sim {

struct VirtualClock {
    std::uint64_t ns = 0;
    std::uint64_t (*source)() = nullptr;  // none: time passes only by advance()

    void advance(std::uint64_t byNs) { ns += byNs; }
    std::uint64_t nowNs() const { return ns + (source != nullptr ? source() : 0); }
    std::uint64_t nowUs() const { return nowNs() / 1000; }
};

}  // namespace sim
