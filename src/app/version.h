// The version of Romsmith, one text for the banner, every program's --version,
// the manual pages and the package: the project's version as the build gives it.
#pragma once

#include "common/message_sink.h"

extern const char* const ROMSMITH_VERSION;

// "PROGRAM VERSION" on standard output, for --version; returns exit status 0.
int printVersion(MessageSink& messages, const char* program);
