// One run of the program: everything it reads, finds and decides, made by
// the caller (one per run, zero at start) and handed to each layer that
// needs a part of it. Nothing of a run outlives it in the program itself.
#pragma once

#include <cstdint>

#include "app/run_hooks.h"
#include "app/run_options.h"
#include "app/run_outcome.h"
#include "card/card_access.h"
#include "eprom/page_programming.h"
#include "image/image_layout.h"

struct Run {
    RunOptions options;
    // The image as read (personalised in place) and the EPROM contents as read.
    std::uint8_t imageBuffer[IMAGE_MAX_LENGTH] = {};
    std::uint8_t romBuffer[IMAGE_MAX_LENGTH] = {};
    // The cards found and what became of the EPROM window.
    CardAccess cards = {};
    // What a host follows of the card update and adds to it; may be null.
    const RunHooks* hooks = nullptr;
    // Who follows the page walk besides the console; may be null.
    const ProgrammingSink* sink = nullptr;
    // The walk of this run: all zero until a walk has ended.
    PageWalkResult walk = {};
    // The outcome so far. It starts as Failed, so a run that ends before
    // anything decided otherwise never reports a success; the command line
    // sets Help or Usage before it ends the process, so an exit handler
    // reads it too.
    RunOutcome outcome = RunOutcome::Failed;
};
