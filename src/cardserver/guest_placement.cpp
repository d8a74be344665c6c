/*
 * Turns the functions to serve into places on the guest's PCI bus. placeFunctions takes the wanted
 * slots, or those defaultFunctions picks when none are given, sorts them, checks each against the
 * machine's devices and numbers guest devices upward from a starting number. A second pass marks
 * multifunction devices once the places are known, and guestSlotText writes a place as text.
 */
#include "cardserver/guest_placement.h"

#include <algorithm>
#include <cstdio>

namespace cardserver {

namespace {

bool sameDevice(sim::PciSlot a, sim::PciSlot b) {
    return a.bus == b.bus && a.device == b.device;
}

// The inner loop finds the card itself as well as its companions; the break ends the search at the
// first card. Empty when there is no card.
std::vector<sim::PciSlot> defaultFunctions(const std::vector<sim::DeviceInfo>& devices) {
    std::vector<sim::PciSlot> slots;
    for (const sim::DeviceInfo& card : devices) {
        if (card.kind != sim::DeviceKind::Card) continue;
        for (const sim::DeviceInfo& device : devices) {
            if (sameDevice(device.slot, card.slot)) slots.push_back(device.slot);
        }
        break;
    }
    return slots;
}

}  // namespace

bool placeFunctions(const std::vector<sim::DeviceInfo>& devices, const std::vector<sim::PciSlot>& wanted,
                    unsigned firstGuestDevice, std::vector<Placement>& placements, std::string& error) {
    std::vector<sim::PciSlot> slots = wanted.empty() ? defaultFunctions(devices) : wanted;
    if (slots.empty()) {
        error = "the machine has no supported card to serve";
        return false;
    }
    // The loop below compares a slot only with the one before it, so a device's functions must
    // stand side by side, lowest first. A slot named twice is placed once.
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    placements.clear();
    unsigned guestDevice = firstGuestDevice;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const sim::PciSlot slot = slots[i];
        const bool known = std::any_of(devices.begin(), devices.end(),
                                       [&](const sim::DeviceInfo& d) { return d.slot == slot; });
        if (!known) {
            error = "the machine has no function at " + sim::slotText(slot);
            return false;
        }
        const bool firstOfDevice = i == 0 || !sameDevice(slots[i - 1], slot);
        // Gaps close up: machine devices 3 and 7 with a start of 05 become 05 and 06.
        if (firstOfDevice && i != 0) ++guestDevice;
        if (firstOfDevice && slot.function != 0) {
            error = "function " + sim::slotText(slot) + " is served without function 0 of its device, "
                    "which a PCI bus needs";
            return false;
        }
        if (guestDevice > 0x1F) {
            error = "the guest's device numbers run out past 1f";
            return false;
        }
        placements.push_back({slot, guestDevice, slot.function, false});
    }
    // Function 0 is placed before its siblings, so the count has to wait for the full list.
    for (Placement& placement : placements) {
        placement.multifunction =
            placement.guestFunction == 0 &&
            std::count_if(placements.begin(), placements.end(),
                          [&](const Placement& p) { return p.guestDevice == placement.guestDevice; }) > 1;
    }
    return true;
}

std::string guestSlotText(const Placement& placement) {
    char text[16];
    std::snprintf(text, sizeof text, "00:%02x.%x", placement.guestDevice, placement.guestFunction);
    return text;
}

}  // namespace cardserver
