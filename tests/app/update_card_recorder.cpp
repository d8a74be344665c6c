// The front end's tests stand in for the card update: it records the image
// lengths it was handed, so a test can tell whether the run reached the card,
// and returns the outcome the test chose.
#include "app/card_update.h"
#include "update_card_recorder.h"

std::vector<std::int32_t> recordedImageLengths;
RunOutcome recordedCardOutcome = RunOutcome::Written;

// One card, or one chosen: no search of the PCI BIOS.
int cardChosen(Run&) { return 1; }

RunOutcome updateCard(Run&, std::int32_t imageLength) {
    recordedImageLengths.push_back(imageLength);
    return recordedCardOutcome;
}
