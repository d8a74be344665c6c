// What the card layer keeps for one run, across the cards it opens: the
// supported cards the search found and what became of the EPROM window. The
// caller owns one per run and hands it to the search and the opening; every
// DeviceRecord the opening fills points back at it.
#pragma once

#include "card/device_list.h"
#include "common/message_sink.h"

struct CardAccess {
    DeviceList devices;  // empty until the PCI BIOS access is initialised
    // Set by the first opening of the window in this run; nothing clears it.
    int epromWriteEnabled;
    // Set, never cleared, when a register the window had moved could not be
    // put back: the card is left changed, whatever the pages came to.
    int epromRestoreFailed;
    // Where the run's messages go: every layer handed the run, the cards or
    // a card writes through it. Null for the process's streams.
    MessageSink* messages;
};

inline MessageSink& messagesOf(const CardAccess& access) { return messagesOr(access.messages); }
