// One run of romsmith-image: the report of every file, and the fixed copy.
#pragma once

#include "common/message_sink.h"

constexpr int INSPECT_ALL_PASS = 0;
constexpr int INSPECT_SOME_FAIL = 1;
constexpr int INSPECT_USAGE_ERROR = 2;

// Performs one run and returns the exit status.
int runInspector(MessageSink& messages, int argc, char** argv);
