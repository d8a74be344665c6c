// Which flash part a run writes with: the one the part's product ID names in
// the table, or the one the user named with --flash-part. A part the table
// does not know, or one that gives no product ID, is never written on a guess.
#pragma once

#include "eprom/eprom_bus.h"
#include "eprom/flash_parts.h"
#include "eprom/part_identification.h"

// The part of this run's walk, once chosen; null before (the walk then
// writes 128-byte pages).
extern const FlashPart* runFlashPart;
// What the run's probe found; `runPartProbed` is 1 once it was made.
extern PartIdentity runPartIdentity;
extern int runPartProbed;

// The entry the user named (--flash-part), or null for the product ID's.
void useFlashPartOverride(const FlashPart* part);
const FlashPart* flashPartOverride();

// Puts the records above back as at start (for tests).
void resetFlashPartChoice();

// Probes the part (`romBefore`: the EPROM as the run read it) and chooses
// the part to write with. 1 to go on; 0 when the run must stop before any
// store, after a line that says why and how to go on.
int chooseFlashPart(const EpromBus& bus, const std::uint8_t* romBefore);

// "manufacturer 0x1F, device 0x5D", for the hosts' lines.
void partCodesText(const PartIdentity& identity, char* text, std::size_t size);
