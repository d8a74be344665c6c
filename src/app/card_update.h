// The card update: everything that touches the card once a valid image is
// in the run's image buffer.
#pragma once

#include <cstdint>

#include "app/run.h"

// For a valid image of `imageLength` bytes: the PCI BIOS, the card opened,
// the EPROM read, the image checked against the card, personalised and
// programmed, the card closed. Returns what became of the EPROM.
RunOutcome updateCard(Run& run, std::int32_t imageLength);
