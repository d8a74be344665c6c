/*
 * Packs the text of a PCI address into one number, bus from bit 8, device from bit 3, function
 * below, so 02:00.0 gives 0x0200 and 1f.0 gives 0x00F8. Counting the colons first tells which
 * leading fields are present; one cursor then passes through the fields left to right.
 */
#include "app/card_slot.h"

#include <cstdint>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One field: one to `widest` hex digits, ending at `end` (or the end of the
// text when `end` is 0). Advances `text` past the field and its end.
bool readField(const char*& text, char end, int widest, std::uint32_t* value) {
    std::uint32_t number = 0;
    int digits = 0;
    for (; hexDigit(*text) >= 0; ++text, ++digits) {
        // Tested before the digit is added, so a ninth domain digit is refused instead of
        // overflowing the 32 bits.
        if (digits == widest) return false;
        number = number * 16 + static_cast<std::uint32_t>(hexDigit(*text));
    }
    if (digits == 0 || *text != end) return false;
    // The terminating NUL is not stepped over, which keeps the cursor inside the text.
    if (end != '\0') ++text;
    *value = number;
    return true;
}

}  // namespace

SlotReading readCardSlot(const char* text, pciAddress* address) {
    int colons = 0;
    for (const char* c = text; *c != '\0'; ++c) colons += *c == ':';
    if (colons > 2) return SlotReading::malformed;
    std::uint32_t domain = 0, bus = 0, device = 0, function = 0;
    const char* at = text;
    // The digit limits alone would admit device 20, whose shifted value 0x100 would spill into the
    // bus bits.
    if ((colons == 2 && !readField(at, ':', 8, &domain)) || (colons >= 1 && !readField(at, ':', 2, &bus)) ||
        !readField(at, '.', 2, &device) || !readField(at, '\0', 1, &function) || device > 0x1f || function > 7) {
        return SlotReading::malformed;
    }
    // Comes after the field checks, so 0001:02:00.9 is malformed, not otherDomain.
    if (domain != 0) return SlotReading::otherDomain;
    *address = static_cast<pciAddress>(bus << 8 | device << 3 | function);
    return SlotReading::address;
}

const char* cardSlotProblem(SlotReading reading) {
    switch (reading) {
        case SlotReading::address: break;
        case SlotReading::malformed:
            return "is no PCI address: give it as lspci writes it, [[DOMAIN:]BUS:]DEVICE.FUNCTION in hexadecimal, "
                   "such as 02:00.0";
        case SlotReading::otherDomain:
            return "is in a PCI domain other than 0000, which the PCI BIOS romsmith works through does not reach";
    }
    return "";
}
