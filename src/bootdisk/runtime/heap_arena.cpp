/*
 * Hands out memory from one fixed area, trying the free list before carving a new block at the
 * end. Each block follows a 16-byte header holding its size, which arenaFree needs to find the
 * block's end. Neighbouring free blocks are not joined.
 */
#include "heap_arena.h"

namespace bootrt {

namespace {

constexpr std::size_t ALIGNMENT = 16;

std::size_t& blockSize(void* block) {
    return *reinterpret_cast<std::size_t*>(static_cast<std::uint8_t*>(block) - ALIGNMENT);
}

// The link lies in the freed block's own first bytes, so even a request for 0 bytes must get a
// block that can hold a pointer.
void*& nextFree(void* block) {
    return *static_cast<void**>(block);
}

// The first freed block that holds `rounded` bytes, taken off the list.
void* takeFreeBlock(HeapArena& arena, std::size_t rounded) {
    for (void** link = &arena.freeList; *link != nullptr; link = &nextFree(*link)) {
        void* block = *link;
        if (blockSize(block) >= rounded) {
            *link = nextFree(block);
            return block;
        }
    }
    return nullptr;
}

}  // namespace

void* arenaAllocate(HeapArena& arena, std::size_t size) {
    const std::size_t rounded = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    // Rounding up wrapped around.
    if (rounded < size) return nullptr;
    const std::size_t wanted = rounded == 0 ? ALIGNMENT : rounded;
    if (void* reused = takeFreeBlock(arena, wanted)) return reused;
    // Two subtractions instead of a sum, which could overflow. A request for 20 bytes needs 48:
    // the header and 32.
    if (arena.size - arena.used < ALIGNMENT || arena.size - arena.used - ALIGNMENT < wanted) return nullptr;
    std::uint8_t* block = arena.base + arena.used + ALIGNMENT;
    blockSize(block) = wanted;
    arena.used += ALIGNMENT + wanted;
    return block;
}

void arenaFree(HeapArena& arena, void* block) {
    if (block == nullptr) return;
    if (static_cast<std::uint8_t*>(block) + blockSize(block) == arena.base + arena.used) {
        arena.used -= ALIGNMENT + blockSize(block);
        return;
    }
    nextFree(block) = arena.freeList;
    arena.freeList = block;
}

}  // namespace bootrt
