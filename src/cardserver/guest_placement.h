// Which functions of the machine are served and where the guest finds them:
// the functions of one machine device share one guest device (the companion
// as function 1 beside the card), devices take guest device numbers one
// after the other, and function numbers stay.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"

namespace cardserver {

struct Placement {
    sim::PciSlot machineSlot;
    unsigned guestDevice = 0;
    unsigned guestFunction = 0;
    bool multifunction = false;  // function 0 of a guest device with more functions
};

// `wanted` empty: the first supported card and every function of its device.
// False with `error` set when a function is missing, a device would lack its
// function 0, or the guest's device numbers run out.
bool placeFunctions(const std::vector<sim::DeviceInfo>& devices, const std::vector<sim::PciSlot>& wanted,
                    unsigned firstGuestDevice, std::vector<Placement>& placements, std::string& error);

// "00:05.0", the guest's own name of the place.
std::string guestSlotText(const Placement& placement);

}  // namespace cardserver
