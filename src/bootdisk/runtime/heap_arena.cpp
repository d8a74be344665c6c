#include "heap_arena.h"

namespace bootrt {

namespace {
constexpr std::size_t ALIGNMENT = 16;
}

void* arenaAllocate(HeapArena& arena, std::size_t size) {
    const std::size_t rounded = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    if (rounded < size || arena.size - arena.used < ALIGNMENT || arena.size - arena.used - ALIGNMENT < rounded) {
        return nullptr;
    }
    std::uint8_t* header = arena.base + arena.used;
    *reinterpret_cast<std::size_t*>(header) = rounded;
    arena.used += ALIGNMENT + rounded;
    return header + ALIGNMENT;
}

void arenaFree(HeapArena& arena, void* block) {
    if (block == nullptr) return;
    std::uint8_t* header = static_cast<std::uint8_t*>(block) - ALIGNMENT;
    const std::size_t rounded = *reinterpret_cast<std::size_t*>(header);
    if (header + ALIGNMENT + rounded == arena.base + arena.used) {
        arena.used -= ALIGNMENT + rounded;
    }
}

}  // namespace bootrt
