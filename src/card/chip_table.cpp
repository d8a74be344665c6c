#include "card/chip_table.h"

const ChipEntry ChipTable[] = {
    {.deviceId = 0x0042, .vendorId = ORVANE_VENDOR_ID, .chipKind = ChipKind::DummyTarget, .displayName = "Corvanta KA"},
    // The same chip under another vendor's IDs:
    {.deviceId = 0x7A42, .vendorId = 0x1B6E, .chipKind = ChipKind::DummyTarget, .displayName = "Corvanta KA"},
    {.deviceId = 0x0043, .vendorId = ORVANE_VENDOR_ID, .chipKind = ChipKind::DummyTarget, .displayName = "Corvanta KV"},
    {.deviceId = 0x0044, .vendorId = ORVANE_VENDOR_ID, .chipKind = ChipKind::DummyTarget, .displayName = "Corvanta LA"},
    {.deviceId = 0x0045, .vendorId = ORVANE_VENDOR_ID, .chipKind = ChipKind::DummyTarget, .displayName = "Corvanta LW"},
    {.deviceId = 0x0046, .vendorId = ORVANE_VENDOR_ID, .chipKind = ChipKind::DummyTarget, .displayName = "Corvanta MA"},
    {.deviceId = 0x0047, .vendorId = ORVANE_VENDOR_ID, .chipKind = ChipKind::DummyTarget, .displayName = "Corvanta MW"},
    // The end, and what a device ID of no row gets:
    {.deviceId = 0, .vendorId = 0, .chipKind = ChipKind::Unlisted, .displayName = nullptr},
};

const ChipEntry* findChip(std::uint16_t vendorId, std::uint16_t deviceId) {
    for (const ChipEntry* chip = ChipTable; chip->deviceId != 0; ++chip) {
        if (chip->deviceId == deviceId && chip->vendorId == vendorId) {
            return chip;
        }
    }
    return nullptr;
}

ChipKind chipKindOf(std::uint16_t deviceId) {
    const ChipEntry* chip = ChipTable;
    while (chip->deviceId != 0 && chip->deviceId != deviceId) {
        ++chip;
    }
    return chip->chipKind;
}
