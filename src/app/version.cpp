#include "app/version.h"

#include <cstdio>

const char* const ROMSMITH_VERSION = ROMSMITH_PACKAGE_VERSION;

int printVersion(const char* program) {
    std::printf("%s %s\n", program, ROMSMITH_VERSION);
    return 0;
}
