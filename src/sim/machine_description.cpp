/*
 * Converts PCI slots to and from their text form and builds the default machine.
 */
#include "sim/machine_description.h"

#include <cstdio>

#include "sim/bios_image.h"

namespace sim {

std::string slotText(PciSlot slot) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x.%x", slot.bus, slot.device, slot.function);
    return text;
}

bool parseSlot(const std::string& text, PciSlot& slot) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    // Catches a trailing character: it would be converted as well, raise the count past the
    // expected one and so fail the match.
    char end = 0;
    // Eight hex digits at most per field, so that no field can overflow its
    // unsigned and wrap round to a small, valid-looking number.
    const bool withDomain =
        std::sscanf(text.c_str(), "%8x:%8x:%8x.%8x%c", &domain, &bus, &device, &function, &end) == 4;
    if (!withDomain) {
        // The failed first try may have stored something here: for "01:00.0" it reads 1 into the
        // domain before it stops at the dot.
        domain = 0;
        if (std::sscanf(text.c_str(), "%8x:%8x.%8x%c", &bus, &device, &function, &end) != 3) {
            return false;
        }
    }
    // sscanf skips leading blanks and accepts signs, so the text itself is searched for them.
    if (domain != 0 || bus > 0xFF || device > 0x1F || function > 7 || text.find_first_of(" +-") != std::string::npos) {
        return false;
    }
    slot = {static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device), static_cast<std::uint8_t>(function)};
    return true;
}

MachineDescription defaultMachine() {
    MachineDescription machine;
    // Covers bus 1, where the card below sits.
    machine.bios.lastBus = 1;
    machine.devices.push_back(hostBridgeDescription());
    DeviceDescription card = cardDescription({1, 0, 0});
    card.eprom = makeBiosImage(BiosImageSpec{});
    machine.devices.push_back(card);
    return machine;
}

}  // namespace sim
