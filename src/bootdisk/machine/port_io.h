// The processor's I/O port instructions.
#pragma once

#include <cstdint>

namespace bootdisk {

// The port is encoded in the instruction when it is a constant below 256, else passed in DX;
// volatile keeps the compiler from dropping the access.
inline void outByte(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline std::uint8_t inByte(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void outDword(std::uint16_t port, std::uint32_t value) {
    asm volatile("outl %0, %1" : : "a"(value), "Nd"(port));
}

}  // namespace bootdisk
