// The card's identity, the card match, and the rewrite of an image's
// personal fields before it is programmed.
#pragma once

#include <cstdint>

#include "card/device_record.h"
#include "platform/pci_bios.h"

// Reads the card's vendor and device IDs into the run options; the status of
// the last read made.
PciStatus readCardIds(const DeviceRecord* record);

// True when the image's PCI vendor and device IDs are these.
bool imageIsForIds(const std::uint8_t* image, std::uint32_t vendorId, std::uint32_t deviceId);

// True when the image's PCI vendor and device IDs equal the card's.
bool imageMatchesCard(const std::uint8_t* image);

// Subsystem IDs and memory clock (option, else the ROM in place when valid,
// else the image's own), the card's PCI IDs, and the checksum last.
void personaliseImage(std::uint8_t* image, std::int32_t length, int romValid);
