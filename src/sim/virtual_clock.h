// The machine's only time: nanoseconds that advance by the cost of each
// access and never by waiting.
#pragma once

#include <cstdint>

namespace sim {

struct VirtualClock {
    std::uint64_t ns = 0;

    void advance(std::uint64_t byNs) { ns += byNs; }
    std::uint64_t nowNs() const { return ns; }
    std::uint64_t nowUs() const { return ns / 1000; }
};

}  // namespace sim
