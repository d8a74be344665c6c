/*
 * Reads the x86 instruction at an option ROM's entry and works out where a jump leads and whether
 * that lies within the image. Bytes that are no jump return early with target 0 and `inside` true.
 */
#include "inspect/entry_jump.h"

#include "image/image_layout.h"

namespace {

constexpr std::uint8_t SHORT_JUMP = 0xEB;
constexpr std::uint8_t NEAR_JUMP = 0xE9;

}  // namespace

EntryJump decodeEntry(const std::uint8_t* bytes, std::int32_t length) {
    EntryJump entry{EntryKind::Other, bytes[ROM_ENTRY_OFFSET], 0, true};
    if (entry.opcode == SHORT_JUMP) {
        entry.kind = EntryKind::ShortJump;
        const auto offset = static_cast<std::int8_t>(bytes[ROM_ENTRY_OFFSET + 1]);
        // The offset is signed: EB 4E leads to 3 + 2 + 78 = 83, while EB FA gives 5 - 6 = -1,
        // which wraps to 65535.
        entry.target = static_cast<std::uint16_t>(ROM_ENTRY_OFFSET + 2 + offset);
    } else if (entry.opcode == NEAR_JUMP) {
        entry.kind = EntryKind::NearJump;
        // Unsigned addition cut to 16 bits also serves backward jumps: E9 FD FF gives 6 + 0xFFFD =
        // 0x10003, so offset 3.
        entry.target = static_cast<std::uint16_t>(ROM_ENTRY_OFFSET + 3 + imageWord(bytes, ROM_ENTRY_OFFSET + 1));
    } else {
        return entry;
    }
    entry.inside = length > 0 && entry.target < static_cast<std::uint32_t>(length);
    return entry;
}

const char* entryKindName(EntryKind kind) {
    switch (kind) {
        case EntryKind::ShortJump: return "short_jump";
        case EntryKind::NearJump: return "near_jump";
        case EntryKind::Other: return "other";
    }
    return "other";
}
