// The entry of an option ROM: a PC's firmware calls offset 3 of the image
// once it has copied it, and the instruction there is normally a jump to the
// initialisation code (the checksum byte at 6 leaves room for no more).
#pragma once

#include <cstdint>

constexpr int ROM_ENTRY_OFFSET = 3;

enum class EntryKind {
    ShortJump,  // EB and an 8-bit offset
    NearJump,   // E9 and a 16-bit offset
    Other,      // no jump: the firmware runs these bytes as they stand
};

struct EntryJump {
    EntryKind kind;
    std::uint8_t opcode;  // the byte at offset 3
    std::uint32_t target; // where a jump leads, as an offset into the image; 0 for Other
    bool inside;          // a jump's target is a byte of the image; true for Other
};

// Decodes the entry of an image of `length` bytes. The offset counts from
// the end of the jump and the instruction pointer wraps at 64 KB, as the CPU
// takes them. `bytes` holds at least six bytes.
EntryJump decodeEntry(const std::uint8_t* bytes, std::int32_t length);

// The entry's kind as the text report and JSON name it.
const char* entryKindName(EntryKind kind);
