// The heap: allocations carved one after another from a fixed area, each
// 16-byte aligned with its size in front. free gives the last block back;
// any other block stays until the end (the program allocates one small
// buffer a page walk).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootrt {

struct HeapArena {
    std::uint8_t* base;
    std::size_t size;
    std::size_t used;
};

// Null when the area cannot hold `size` more bytes.
void* arenaAllocate(HeapArena& arena, std::size_t size);
void arenaFree(HeapArena& arena, void* block);

}  // namespace bootrt
