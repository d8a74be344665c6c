#include "app/run_outcome.h"

int exitStatusFor(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Help:
        case RunOutcome::Written:
        case RunOutcome::Unchanged:
        case RunOutcome::WouldWrite:
            return EXIT_STATUS_SUCCESS;
        case RunOutcome::Usage:
            return EXIT_STATUS_USAGE;
        case RunOutcome::Failed:
        case RunOutcome::Refused:
        case RunOutcome::Differs:
            break;
    }
    return EXIT_STATUS_FAILURE;
}

const char* runOutcomeName(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Written: return "written";
        case RunOutcome::Unchanged: return "unchanged";
        case RunOutcome::Refused: return "refused";
        case RunOutcome::WouldWrite: return "would-write";
        case RunOutcome::Differs: return "differs";
        case RunOutcome::Help:
        case RunOutcome::Usage: return "usage";
        case RunOutcome::Failed: break;
    }
    return "failed";
}
