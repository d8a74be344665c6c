// Switching on a function's memory decoding in its Command register.
#pragma once

#include "platform/pci_bios.h"

// Reads the 16-bit Command register at `address`, sets the memory space
// enable bit and writes it back with every other bit as read. Nothing is
// written when the read fails. 0 on success, else the failing call's status.
PciStatus enableMemorySpace(pciAddress address);
