// The card update: everything that touches the card once a valid image is
// in the run's image buffer.
#pragma once

#include <cstdint>

#include "app/run.h"

// Before the image is read: with two or more supported cards and neither -d
// nor --slot, the run must not guess the card (card 0 is no likelier the one
// meant than any other). cardChosenFor (app/card_choice.h) for a write; 0
// after a line that lists the cards when the card is not chosen.
int cardChosen(Run& run);

// For a valid image of `imageLength` bytes: the PCI BIOS, the card opened,
// the EPROM read, the image checked against the card, personalised and
// programmed, the card closed. Returns what became of the EPROM.
RunOutcome updateCard(Run& run, std::int32_t imageLength);
