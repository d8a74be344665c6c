#include "card/chip_table.h"

const ChipEntry ChipTable[] = {
    {0x0042, 0x7A7A, 2, "Corvanta KA"},
    {0x7A42, 0x1B6E, 2, "Corvanta KA"},  // the same chip under another vendor's IDs
    {0x0043, 0x7A7A, 2, "Corvanta KV"},
    {0x0044, 0x7A7A, 2, "Corvanta LA"},
    {0x0045, 0x7A7A, 2, "Corvanta LW"},
    {0x0046, 0x7A7A, 2, "Corvanta MA"},
    {0x0047, 0x7A7A, 2, "Corvanta MW"},
    {0, 0, 0, nullptr},  // end; its chip kind 0 is what an unknown device ID gets
};

const ChipEntry* findChip(std::uint16_t vendorId, std::uint16_t deviceId) {
    for (const ChipEntry* chip = ChipTable; chip->deviceId != 0; ++chip) {
        if (chip->deviceId == deviceId && chip->vendorId == vendorId) {
            return chip;
        }
    }
    return nullptr;
}

std::uint16_t chipKindOf(std::uint16_t deviceId) {
    const ChipEntry* chip = ChipTable;
    while (chip->deviceId != 0 && chip->deviceId != deviceId) {
        ++chip;
    }
    return chip->chipKind;
}
