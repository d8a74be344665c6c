// The host's own lines ("romsmith: ...") that say what the program's messages
// leave out: which cards there are when none was chosen, what is wrong with
// an image file, which card an image is made for, an older or the same BIOS
// version written, and what a verification or a dry run found. The same in
// romsmith and romsmith-sim.
#pragma once

#include <cstdint>

#include "app/run.h"
#include "card/chip_table.h"
#include "common/message_sink.h"

// ", -d1 02:00.0 (Corvanta LA)" for each card of the list (--slot and the
// address from the ninth on), " none" for none; no newline.
void printCardChoices(MessageSink& messages, const DeviceList& devices, const ChipEntry* const* chips);

// Two or more supported cards and neither -d nor --slot: lists them with
// their -d numbers; `purpose` ends "to say which one to ...".
void announceUnchosenCard(MessageSink& messages, const DeviceList& devices, const ChipEntry* const* chips, const char* purpose);

// --slot names an address where no supported card is: lists those there are.
void announceEmptySlot(MessageSink& messages, pciAddress address, const DeviceList& devices, const ChipEntry* const* chips);

// -d and --slot name different cards; `slotCard` is the --slot card's place.
void announceSlotAgainstDeviceNumber(MessageSink& messages, const RunOptions& options, int slotCard);

// After a load that returned `length` (0 for an empty file, -1 after the
// loader's message) with the system's error number: what is wrong with the
// file, in words.
void explainUnloadedImage(MessageSink& messages, const char* path, std::int32_t length, int systemError);

// After "Incorrect BIOS for this card." (or the warning of -&): the chip and
// IDs the image is made for, and the card's.
void explainImageForAnotherCard(MessageSink& messages, const std::uint8_t* image, const RunOptions& options, pciAddress card);

// A valid BIOS in place whose version is newer than the image's, or the
// same: says so (the write, or with `dryRun` the rehearsal, goes on).
void noteVersionChange(MessageSink& messages, const std::uint8_t* rom, const std::uint8_t* image, const RunOptions& options, bool dryRun);

// What a verification or a dry run found, once its pages are compared.
void announceComparison(MessageSink& messages, RunMode mode, const PageComparison& comparison, const RunOptions& options);
