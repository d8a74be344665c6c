// The TARVO/Corvanta graphics card: control registers (BAR0, 128 KB), two
// prefetchable 8 MB apertures (BAR1, BAR2), a 256-byte auxiliary range
// (BAR3), a 256 KB range that holds address space for the companion's
// registers (BAR4), and a 64 KB flash EPROM behind its expansion ROM BAR.
#include "sim/device_model.h"

namespace sim {

namespace {

// Every chip of the family, and the KA as another vendor sells it.
constexpr PciId CORVANTA_IDS[] = {
    {0x7A7A, 0x0042}, {0x1B6E, 0x7A42}, {0x7A7A, 0x0043}, {0x7A7A, 0x0044},
    {0x7A7A, 0x0045}, {0x7A7A, 0x0046}, {0x7A7A, 0x0047}, {0, 0},
};

}  // namespace

const DeviceModel CORVANTA_CARD_MODEL = {
    .kind = DeviceKind::Card,
    .name = "TARVO/Corvanta card",
    .ids = CORVANTA_IDS,
    .barMasks = {0xFFFE0000u, 0xFF800000u, 0xFF800000u, 0xFFFFFF00u, 0xFFFC0000u},
    .romMask = 0xFFFF0000u,
    .memoryBars = {true, true, true, true, true},
    .flashBehindRom = true,
    .fallbackBar = 4,
};

DeviceDescription cardDescription(PciSlot slot, std::uint16_t vendorId, std::uint16_t deviceId) {
    DeviceDescription card;
    card.slot = slot;
    card.kind = DeviceKind::Card;
    card.vendorId = vendorId;
    card.deviceId = deviceId;
    card.classCode = 0x030000;
    card.command = 0x0003;  // I/O and memory decoding on, as the BIOS left it
    // Where a BIOS puts them: registers, two prefetchable apertures, the
    // auxiliary and 256 KB ranges; the ROM assigned but not decoding.
    card.bars = {0xF4000000u, 0xE0000008u, 0xE1000008u, 0xF4020000u, 0xF4040000u};
    card.romBar = 0xF4080000u;
    return card;
}

}  // namespace sim
