// Microseconds from the processor's time-stamp counter, whose rate is
// measured once against the PIT's channel 2 (1.193182 MHz).
#pragma once

#include <cstdint>

namespace bootdisk {

// Measures the counter's rate; false when the processor has no
// time-stamp counter (the clock then counts on the PIT alone).
bool clockStart();
std::uint64_t clockMicroseconds();
// Counter ticks a microsecond, as measured (0 before clockStart).
std::uint32_t clockTicksPerMicrosecond();

}  // namespace bootdisk
