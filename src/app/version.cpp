#include "app/version.h"

#include <cstdio>

#include "common/message_sink.h"

const char* const ROMSMITH_VERSION = ROMSMITH_PACKAGE_VERSION;

int printVersion(MessageSink& messages, const char* program) {
    messages.out("%s %s\n", program, ROMSMITH_VERSION);
    return 0;
}
