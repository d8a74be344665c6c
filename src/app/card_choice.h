// Which card a run or a host command works on: the one -d or --slot names,
// or the only one there is. Nothing is guessed among several.
#pragma once

#include "app/run.h"

// Before the image is read (or a host command reads a card): with --slot,
// the card at that address, which -d, when given too, must name as well;
// else -d, or the one card found. Searches for the cards unless -d alone
// chose one, keeping the list for the card update. 0 after a line that
// lists the cards when none is chosen: several and neither option, no
// supported card at the slot, or -d and --slot at odds. `purpose` ends "to
// say which one to ...".
int cardChosenFor(Run& run, const char* purpose);
