// What a run did, as the exit status and the hosts' reports tell it.
#pragma once

enum class RunOutcome {
    Help,       // help or version shown; nothing else done
    Written,    // every page that differed was written and read back correctly
    Unchanged,  // the EPROM already held the image; nothing stored
    Failed,     // a failure after the command line (file, image, card, a page)
    Refused,    // the run stopped before the first store on purpose (image for another card)
    Usage,      // a bad option, a misplaced argument, a refused value, no file name, a card not chosen
    WouldWrite, // a dry run found pages to write; nothing stored
    Differs,    // a verification found pages that differ from the image; nothing stored
};

constexpr int EXIT_STATUS_SUCCESS = 0;
constexpr int EXIT_STATUS_FAILURE = 1;
constexpr int EXIT_STATUS_USAGE = 2;

// 0 for Help, Written, Unchanged and WouldWrite; 1 for Failed, Refused and
// Differs; 2 for Usage.
int exitStatusFor(RunOutcome outcome);

// "written", "unchanged", "would-write", "differs", "failed", "refused" or
// "usage" (help is a usage path).
const char* runOutcomeName(RunOutcome outcome);
