#include "clock.h"

#include "port_io.h"

namespace bootdisk {

namespace {

constexpr std::uint16_t PIT_CHANNEL2 = 0x42, PIT_COMMAND = 0x43, SYSTEM_CONTROL = 0x61;
constexpr std::uint8_t CHANNEL2_MODE0_WORD = 0xb0;  // channel 2, low then high byte, mode 0, binary
constexpr std::uint8_t CHANNEL2_LATCH = 0x80;
constexpr std::uint8_t GATE2 = 0x01, SPEAKER = 0x02;
constexpr std::uint32_t PIT_HZ = 1193182;
constexpr std::uint32_t CALIBRATION_TICKS = 23864;  // 20 ms of the PIT

std::uint64_t ticksPerSecond = 0;
std::uint64_t pitMicroseconds = 0;  // without a time-stamp counter
std::uint16_t lastCount = 0;
std::uint32_t pitRemainder = 0;

bool hasTimeStampCounter() {
    std::uint32_t a, b, c, d;
    asm volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1));
    return (d & (1u << 4)) != 0;
}

std::uint64_t timeStamp() {
    std::uint32_t low, high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Channel 2 counting down from FFFFh in mode 0, the speaker off.
void startChannel2() {
    outByte(SYSTEM_CONTROL, static_cast<std::uint8_t>((inByte(SYSTEM_CONTROL) & ~SPEAKER) | GATE2));
    outByte(PIT_COMMAND, CHANNEL2_MODE0_WORD);
    outByte(PIT_CHANNEL2, 0xff);
    outByte(PIT_CHANNEL2, 0xff);
}

std::uint16_t channel2Count() {
    outByte(PIT_COMMAND, CHANNEL2_LATCH);
    const std::uint8_t low = inByte(PIT_CHANNEL2);
    const std::uint8_t high = inByte(PIT_CHANNEL2);
    return static_cast<std::uint16_t>(low | (high << 8));
}

}  // namespace

bool clockStart() {
    if (!hasTimeStampCounter()) {
        // Channel 2 as a free-running rate generator (mode 2) read on each call.
        outByte(SYSTEM_CONTROL, static_cast<std::uint8_t>((inByte(SYSTEM_CONTROL) & ~SPEAKER) | GATE2));
        outByte(PIT_COMMAND, 0xb4);
        outByte(PIT_CHANNEL2, 0);
        outByte(PIT_CHANNEL2, 0);
        lastCount = channel2Count();
        return false;
    }
    startChannel2();
    const std::uint16_t first = channel2Count();
    const std::uint64_t start = timeStamp();
    std::uint16_t now = first;
    while (static_cast<std::uint16_t>(first - now) < CALIBRATION_TICKS) now = channel2Count();
    const std::uint64_t elapsed = timeStamp() - start;
    const std::uint32_t pitTicks = static_cast<std::uint16_t>(first - now);
    ticksPerSecond = elapsed * PIT_HZ / pitTicks;
    if (ticksPerSecond == 0) ticksPerSecond = 1;
    return true;
}

std::uint64_t clockMicroseconds() {
    if (ticksPerSecond != 0) {
        const std::uint64_t ticks = timeStamp();
        return ticks / ticksPerSecond * 1000000 + ticks % ticksPerSecond * 1000000 / ticksPerSecond;
    }
    // Without a counter: the PIT's ticks since the last call (calls come far
    // closer together than its 55 ms wrap while anything waits on the clock).
    const std::uint16_t count = channel2Count();
    pitRemainder += static_cast<std::uint16_t>(lastCount - count) * 1000000u / 1000u;
    lastCount = count;
    pitMicroseconds += pitRemainder / (PIT_HZ / 1000u);
    pitRemainder %= PIT_HZ / 1000u;
    return pitMicroseconds;
}

std::uint32_t clockTicksPerMicrosecond() {
    return static_cast<std::uint32_t>(ticksPerSecond / 1000000);
}

}  // namespace bootdisk
