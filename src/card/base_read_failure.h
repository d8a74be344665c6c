// The message of a failed read of one of the card's base address registers,
// shared by the opening and the companion's bit 17 correction.
#pragma once

#include "common/message_sink.h"
#include "platform/pci_bios.h"

// Prints the failed read of base address register `index`; always 0.
int reportBaseReadFailure(MessageSink& messages, int index, PciStatus status);
