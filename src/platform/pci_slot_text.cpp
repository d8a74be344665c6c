/*
 * Unpacks bus, device and function from the address bits: 0x010A becomes "01:01.2".
 */
#include "platform/pci_slot_text.h"

#include <cstdio>

void pciSlotText(pciAddress address, char (&text)[PCI_SLOT_TEXT_SIZE]) {
    std::snprintf(text, sizeof text, "%02x:%02x.%x", static_cast<unsigned>(address >> 8),
                  static_cast<unsigned>((address >> 3) & 0x1F), static_cast<unsigned>(address & 0x7));
}
