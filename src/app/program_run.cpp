#include "app/program_run.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/run_options.h"
#include "image/image_file.h"

namespace {

// The file, its checks and the card; the outcome of whatever stage ended it.
RunOutcome runWithOptions() {
    if (runOptions.imagePath == nullptr) {
        std::fprintf(stderr, "No BIOS file specified.\n");
        return RunOutcome::Failed;
    }
    if (runOptions.verbosity >= 1) {
        std::fprintf(stderr, "Reading file '%s'\n", runOptions.imagePath);
    }
    std::int32_t length = loadImageFile(runOptions.imagePath, ImageBuffer);
    if (length <= 0) {
        return RunOutcome::Failed;
    }
    if (runOptions.verbosity >= 2) {
        std::fprintf(stderr, "Read %ld bytes\n", static_cast<long>(length));
    }
    if (!validateImage(ImageBuffer, runOptions.imagePath)) {
        return RunOutcome::Failed;
    }
    return updateCard(length);
}

}  // namespace

int runProgram(int argc, char** argv) {
    runOutcome = RunOutcome::Failed;
    std::printf("\nOrvane Romsmith (Version 0.7)\n\n");
    // A refused device number ends the run before the file or the PCI BIOS
    // is touched: the card meant is unknown.
    runOutcome = parseCommandLine(argc, argv) ? runWithOptions() : RunOutcome::Usage;
    std::fprintf(stderr, "FINISHED\n");
    return exitStatusFor(runOutcome);
}
