#include "app/program_run.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/run_options.h"
#include "image/image_file.h"

int runProgram(int argc, char** argv) {
    std::printf("\nOrvane Romsmith (Version 0.7)\n\n");
    parseCommandLine(argc, argv);
    if (runOptions.imagePath == nullptr) {
        std::fprintf(stderr, "No BIOS file specified.\n");
    } else {
        if (runOptions.verbosity >= 1) {
            std::fprintf(stderr, "Reading file '%s'\n", runOptions.imagePath);
        }
        std::int32_t length = loadImageFile(runOptions.imagePath, ImageBuffer);
        if (length > 0) {
            if (runOptions.verbosity >= 2) {
                std::fprintf(stderr, "Read %ld bytes\n", static_cast<long>(length));
            }
            if (validateImage(ImageBuffer, runOptions.imagePath)) {
                updateCard(length);
            }
        }
    }
    std::fprintf(stderr, "FINISHED\n");
    return 1;
}
