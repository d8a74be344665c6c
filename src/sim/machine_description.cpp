#include "sim/machine_description.h"

#include <cstdio>

#include "card/chip_table.h"
#include "sim/bios_image.h"

namespace sim {

std::string slotText(PciSlot slot) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x.%x", slot.bus, slot.device, slot.function);
    return text;
}

bool parseSlot(const std::string& text, PciSlot& slot) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    char end = 0;
    // Eight hex digits at most per field, so that no field can overflow its
    // unsigned and wrap round to a small, valid-looking number.
    const bool withDomain =
        std::sscanf(text.c_str(), "%8x:%8x:%8x.%8x%c", &domain, &bus, &device, &function, &end) == 4;
    if (!withDomain) {
        domain = 0;
        if (std::sscanf(text.c_str(), "%8x:%8x.%8x%c", &bus, &device, &function, &end) != 3) {
            return false;
        }
    }
    if (domain != 0 || bus > 0xFF || device > 0x1F || function > 7 || text.find_first_of(" +-") != std::string::npos) {
        return false;
    }
    slot = {static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device), static_cast<std::uint8_t>(function)};
    return true;
}

std::array<std::uint32_t, 5> defaultBarMasks(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::Card: return {0xFFFE0000u, 0xFF800000u, 0xFF800000u, 0xFFFFFF00u, 0xFFFC0000u};
        case DeviceKind::Companion: return {0xFFFE0000u, 0, 0, 0, 0};
        default: return {0, 0, 0, 0, 0};
    }
}

std::uint32_t defaultRomMask(DeviceKind kind) {
    return kind == DeviceKind::Card ? 0xFFFF0000u : 0;
}

DeviceKind resolveKind(DeviceKind kind, std::uint16_t vendorId, std::uint16_t deviceId) {
    if (kind != DeviceKind::Automatic) {
        return kind;
    }
    if (vendorId == ORVANE_VENDOR_ID && deviceId == COMPANION_DEVICE_ID) {
        return DeviceKind::Companion;
    }
    for (const ChipEntry* chip = ChipTable; chip->deviceId != 0; ++chip) {
        if (chip->deviceId == deviceId && chip->vendorId == vendorId) {
            return DeviceKind::Card;
        }
    }
    return DeviceKind::Plain;
}

DeviceKind resolveKind(const DeviceDescription& device) {
    if (!device.configSpace) {
        return resolveKind(device.kind, device.vendorId, device.deviceId);
    }
    const auto& c = *device.configSpace;
    return resolveKind(device.kind, static_cast<std::uint16_t>(c[0] | c[1] << 8),
                       static_cast<std::uint16_t>(c[2] | c[3] << 8));
}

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

DeviceDescription hostBridgeDescription() {
    DeviceDescription host;
    host.slot = {0, 0, 0};
    host.kind = DeviceKind::Plain;
    host.vendorId = 0x8086;
    host.deviceId = 0x1237;
    host.classCode = 0x060000;
    host.command = 0x0006;
    return host;
}

MachineDescription defaultMachine() {
    MachineDescription machine;
    machine.bios.lastBus = 1;
    machine.devices.push_back(hostBridgeDescription());
    DeviceDescription card = cardDescription({1, 0, 0});
    card.eprom = makeBiosImage(BiosImageSpec{});
    machine.devices.push_back(card);
    return machine;
}

}  // namespace sim
