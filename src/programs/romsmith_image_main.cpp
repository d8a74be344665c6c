// romsmith-image: what an image file holds, before anything touches a card.
#include "inspect/inspector_run.h"

int main(int argc, char** argv) { return runInspector(messages, argc, argv); }
