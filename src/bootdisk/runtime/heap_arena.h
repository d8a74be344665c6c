// The heap: blocks carved one after another from a fixed area, each 16-byte
// aligned with its size in front. A freed block is kept on a free list and
// given out again to a request it can hold (the first one that fits); the
// last block of the area goes back to the area itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootrt {

struct HeapArena {
    std::uint8_t* base;
    std::size_t size;
    std::size_t used;
    void* freeList;  // freed blocks, each holding the next one's address
};

// Null when the area cannot hold `size` more bytes.
void* arenaAllocate(HeapArena& arena, std::size_t size);
void arenaFree(HeapArena& arena, void* block);

}  // namespace bootrt
