#include "app/program_run.h"

#include <cstdio>

#include "app/card_update.h"
#include "app/command_line.h"
#include "app/run_notices.h"
#include "app/version.h"
#include "common/message_sink.h"
#include "image/image_file.h"

namespace {

// The file, its checks and the card; the outcome of whatever stage ended it.
RunOutcome runWithOptions(Run& run) {
    MessageSink& messages = messagesOf(run);
    const RunOptions& options = run.options;
    if (options.imagePath == nullptr) {
        messages.err("No BIOS file specified.\n");
        return RunOutcome::Usage;
    }
    if (!cardChosen(run)) {
        return RunOutcome::Usage;
    }
    if (shown(options, PROGRESS_MESSAGES)) {
        messages.err("Reading file '%s'\n", options.imagePath);
    }
    int systemError = 0;
    std::int32_t length = loadImageFile(messages, options.imagePath, run.imageBuffer, &systemError);
    if (length <= 0) {
        explainUnloadedImage(messages, options.imagePath, length, systemError);
        return RunOutcome::Failed;
    }
    if (shown(options, BYTE_COUNT_MESSAGE)) {
        messages.err("Read %ld bytes\n", static_cast<long>(length));
    }
    if (!validateImage(messages, run.imageBuffer, options.imagePath)) {
        return RunOutcome::Failed;
    }
    return updateCard(run, length);
}

}  // namespace

int runProgram(Run& run, int argc, char** argv) {
    MessageSink& messages = messagesOf(run);
    run.outcome = RunOutcome::Failed;
    messages.out("\nOrvane Romsmith (Version %s)\n\n", ROMSMITH_VERSION);
    // A refused value ends the run before the file or the PCI BIOS is
    // touched: what the user meant is unknown.
    run.outcome = parseCommandLine(messages, argc, argv, &run.options, &run.outcome, run.end) ? runWithOptions(run)
                                                                                               : RunOutcome::Usage;
    messages.err("FINISHED\n");
    return exitStatusFor(run.outcome);
}
