// --twin DIR: a machine file for romsmith-sim that copies the user's own
// card: every function of the card's bus as an lspci -xxx style dump of its
// configuration space, the card's EPROM as --save writes it, and the card
// and its companion chip marked as such. Nothing is written to the card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostopts/card_eprom_read.h"
#include "platform/linux/sysfs_pci.h"

namespace linuxhost {

// The text lspci -xxx prints for one function: a line naming it, then 16
// lines of 16 bytes.
std::string lspciDumpText(const PciLocation& location, const std::vector<std::uint8_t>& config);

// Configuration space of the function, 256 bytes, as the kernel lets it be
// read (bytes it refuses read as 0).
std::vector<std::uint8_t> readConfigSpace(const PciLocation& location);

// Writes the twin of card `deviceNumber` into `directory` (made if missing;
// no file in it is overwritten). The exit status: 0 when written, 1 after a
// message.
int writeVirtualTwin(CardAccess& access, const std::string& directory, int deviceNumber);

}  // namespace linuxhost
