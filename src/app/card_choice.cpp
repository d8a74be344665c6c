#include "app/card_choice.h"

#include "app/run_notices.h"
#include "card/device_list.h"

namespace {

// The card at the --slot address becomes the run's card; 0 after the line
// that says why none did.
int slotChosen(Run& run, const ChipEntry* const* chips) {
    MessageSink& messages = messagesOf(run);
    RunOptions& options = run.options;
    const DeviceList& devices = run.cards.devices;
    for (int i = 0; i < devices.deviceCount; ++i) {
        if (devices.addresses[i] != options.slotAddress) continue;
        if (options.deviceNumberGiven && options.deviceNumber != i) {
            announceSlotAgainstDeviceNumber(messages, options, i);
            return 0;
        }
        options.deviceNumber = i;
        options.deviceNumberGiven = 1;
        return 1;
    }
    announceEmptySlot(messages, options.slotAddress, devices, chips);
    return 0;
}

}  // namespace

int cardChosenFor(Run& run, const char* purpose) {
    MessageSink& messages = messagesOf(run);
    if (run.options.deviceNumberGiven && !run.options.slotGiven) {
        return 1;  // the card update searches as it always has
    }
    const ChipEntry* chips[MAX_DEVICES] = {};
    run.cards.devices = searchPciCards(&run.searchStatus, chips);
    run.cardsSearched = true;
    if (run.searchStatus != PCI_SUCCESSFUL) {
        return 1;  // the card update says so, where the search would have
    }
    if (run.options.slotGiven) {
        return slotChosen(run, chips);
    }
    if (run.cards.devices.deviceCount < 2) {
        return 1;
    }
    announceUnchosenCard(messages, run.cards.devices, chips, purpose);
    return 0;
}
