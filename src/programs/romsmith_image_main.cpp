// romsmith-image: what an image file holds, before anything touches a card.
#include "inspect/inspector_run.h"

int main(int argc, char** argv) {
    StandardStreams console;
    return runInspector(console, argc, argv);
}
