// One run of the program: everything it reads, finds and decides, made by
// the caller (one per run, zero at start) and handed to each layer that
// needs a part of it. Nothing of a run outlives it in the program itself.
#pragma once

#include <cstdint>

#include "app/program_end.h"
#include "app/run_hooks.h"
#include "app/run_options.h"
#include "app/run_outcome.h"
#include "card/card_access.h"
#include "common/message_sink.h"
#include "eprom/page_comparison.h"
#include "eprom/page_programming.h"
#include "eprom/part_identification.h"
#include "image/image_layout.h"

// What a run does with the image once it is ready for the card.
enum class RunMode {
    Write,   // program the pages that differ
    Verify,  // compare every page with the EPROM and tell which differ
    DryRun,  // go through the run up to the first store, then compare instead of writing
};

struct Run {
    RunOptions options;
    RunMode mode = RunMode::Write;
    // The image as read (personalised in place) and the EPROM contents as read.
    std::uint8_t imageBuffer[IMAGE_MAX_LENGTH] = {};
    std::uint8_t romBuffer[IMAGE_MAX_LENGTH] = {};
    // The cards found and what became of the EPROM window.
    CardAccess cards = {};
    // What a host follows of the card update and adds to it; may be null.
    const RunHooks* hooks = nullptr;
    // Who follows the page walk besides the console; may be null.
    const ProgrammingSink* sink = nullptr;
    // The host's end of the run, for the command line's help and refusals.
    ProgramEnd end = {};
    // Set when the cards were searched before the image was read (to refuse
    // a guessed card), with the PCI BIOS's status: the card update takes
    // that search's list instead of searching again.
    bool cardsSearched = false;
    PciStatus searchStatus = PCI_SUCCESSFUL;
    // The walk of this run: all zero until a walk has ended.
    PageWalkResult walk = {};
    // The pages that differ, after a verification or a dry run.
    PageComparison comparison = {};
    // The flash part: the table's entry the user named (--flash-part; null to
    // go by the product ID), what the part answered (once `partProbed`), and
    // the entry the walk writes with (null until chosen).
    const FlashPart* flashPartNamed = nullptr;
    PartIdentity partIdentity = {};
    int partProbed = 0;
    const FlashPart* flashPart = nullptr;
    // The outcome so far. It starts as Failed, so a run that ends before
    // anything decided otherwise never reports a success; the command line
    // sets Help or Usage before it ends the run, so the host's end reads it
    // too.
    RunOutcome outcome = RunOutcome::Failed;
};

// Where the run's messages go (its card layer's sink).
inline MessageSink& messagesOf(const Run& run) { return messagesOf(run.cards); }
