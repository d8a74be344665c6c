// A PCI location as people read it: "bb:dd.f", as lspci writes it.
#pragma once

#include <cstddef>

#include "platform/pci_bios.h"

constexpr std::size_t PCI_SLOT_TEXT_SIZE = 8;  // "bb:dd.f" and its NUL

// Writes the bus:device.function text of `address` into `text`.
void pciSlotText(pciAddress address, char (&text)[PCI_SLOT_TEXT_SIZE]);
