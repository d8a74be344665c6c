// The Orbel companion chip beside a card, and its address bit 17 problem:
// the companion's control registers must agree with the card's in bit 17.
#pragma once

#include <cstdint>

#include "card/device_record.h"

// Walks the companions the PCI BIOS finds, from index 0, and returns 1,
// storing its location, for the first that sits at the card's own bus and
// device number (any function); 0 when the search ends without one. Only the
// search is made: no function is read or written.
int findCompanion(pciAddress cardAddress, pciAddress* companionAddress);

// Where the companion's control registers go when they disagree with the
// card's base `cardBase` in bit 17: the base of range `target`, or 128 KB
// above it, whichever agrees with the card.
std::uint32_t correctedCompanionBase(std::uint32_t cardBase, std::uint32_t target);

// For a record with an accepted companion: moves the companion's control
// registers when bit 17 disagrees, then records where they are. 1 on
// success, 0 after its message.
int correctCompanionBit17(DeviceRecord* record);
