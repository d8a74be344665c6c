/*
 * Interprets the entry code one opcode at a time without running it. The jump gives the starting
 * offset, and the walk then keeps a stack of which register was pushed, not of values, so a pop is
 * accepted only into the register pushed last. A far return with that stack empty is the one good
 * ending; the others leave returnsFar false and say why in fault.
 */
#include "entry_walk.h"

namespace {

constexpr std::uint8_t PUSH_AX = 0x50, POP_AX = 0x58, PUSHF = 0x9C, POPF = 0x9D, NOP = 0x90, RETF = 0xCB;
constexpr int FLAGS = 8;  // after the eight general registers, on the walk's own stack
// Bounds the walk: a longer run of nops or pushes ends as "no far return".
constexpr int MOST_STEPS = 256;

// The jump at offset 3 taken as the CPU takes it: the offset counts from the
// end of the instruction, and the instruction pointer wraps at 64 KB.
bool entryTarget(const std::vector<std::uint8_t>& image, std::uint32_t& target) {
    if (image.size() < 6) return false;
    if (image[3] == 0xEB) {
        // For example EB 1B leads to 5 + 27 = 0x20.
        target = static_cast<std::uint16_t>(5 + static_cast<std::int8_t>(image[4]));
        return true;
    }
    if (image[3] == 0xE9) {
        target = static_cast<std::uint16_t>(6 + (image[4] | image[5] << 8));
        return true;
    }
    return false;
}

}  // namespace

EntryWalk walkEntry(const std::vector<std::uint8_t>& image) {
    EntryWalk walk{false, 0, ""};
    if (!entryTarget(image, walk.code)) {
        walk.fault = "no jump at offset 3";
        return walk;
    }
    std::vector<int> stack;
    std::uint32_t ip = walk.code;
    for (int step = 0; step < MOST_STEPS; ++step) {
        // Tested before each fetch, so it also catches a jump that lands outside.
        if (ip >= image.size()) {
            walk.fault = "runs off the image at " + std::to_string(ip);
            return walk;
        }
        const std::uint8_t op = image[ip++];
        if (op >= PUSH_AX && op < PUSH_AX + 8) {
            stack.push_back(op - PUSH_AX);
        } else if (op == PUSHF) {
            stack.push_back(FLAGS);
        } else if ((op >= POP_AX && op < POP_AX + 8) || op == POPF) {
            const int into = op == POPF ? FLAGS : op - POP_AX;
            if (stack.empty() || stack.back() != into) {
                walk.fault = "a pop changes what was pushed";
                return walk;
            }
            stack.pop_back();
        } else if (op == RETF) {
            walk.returnsFar = stack.empty();
            if (!stack.empty()) walk.fault = "returns with words left on the stack";
            return walk;
        } else if (op != NOP) {
            walk.fault = "instruction " + std::to_string(op) + " not understood at " + std::to_string(ip - 1);
            return walk;
        }
    }
    walk.fault = "no far return";
    return walk;
}
