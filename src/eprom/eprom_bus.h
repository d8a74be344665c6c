// The byte bus that the EPROM layer reaches a flash part through.
//
// The EPROM layer knows the part's protocol (commands, page loads, polling)
// and nothing of what carries the bytes: whoever opened the part fills in an
// EpromBus, and every call of the layer takes it. A bus is a plain record of
// a context pointer and a few functions over it, so a second kind of card (or
// a test's stand-in) is a second way to fill the record, not a change here.
#pragma once

#include <cstdint>

#include "common/message_sink.h"

// The largest EPROM a bus carries: 64 KB, the card's expansion ROM window.
constexpr std::uint32_t EPROM_BUS_MAX_SIZE = 0x10000;

struct EpromBus {
    // Handed back to every function below; the bus's owner decides what it is.
    void* context;
    // Bytes reachable from offset 0; 0 when nothing is reachable.
    std::uint32_t size;
    // One load of the byte at `offset` (below `size`).
    std::uint8_t (*readByte)(void* context, std::uint32_t offset);
    // One store of `value` at `offset` (below `size`), complete at the part
    // when the call returns.
    void (*writeByte)(void* context, std::uint32_t offset, std::uint8_t value);
    // Microseconds since an arbitrary start; never goes backwards. Bounds the
    // waits for the part's write cycle.
    std::uint64_t (*microseconds)(void* context);
    // Where the layer's messages and marks go; null for the process's streams.
    MessageSink* messages = nullptr;
};

inline MessageSink& messagesOf(const EpromBus& bus) { return messagesOr(bus.messages); }
