// --save FILE: the selected card's whole EPROM as the program reads it, into
// a new file. Nothing is written to the card; its registers are put back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostopts/card_eprom_read.h"

namespace hostopts {

// Reads card `deviceNumber`'s EPROM into `eprom`; false after a message (no
// such card, a failed opening or window), or when one of the run's signals
// has come, so that nothing is written. Warns when a register could not be
// put back.
bool readSelectedEprom(CardAccess& access, int deviceNumber, ListedCard& card, std::vector<std::uint8_t>& eprom,
                       PartIdentity* part = nullptr);

// Writes the EPROM of card `deviceNumber` into `path`, which must not exist.
// The exit status: 0 when saved, 1 after a message.
int saveCardEprom(CardAccess& access, const std::string& path, int deviceNumber);

}  // namespace hostopts
