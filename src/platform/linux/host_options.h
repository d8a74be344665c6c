// The options of romsmith's Linux host: long options that come before the
// program's own arguments ("--" ends them).
#pragma once

namespace linuxhost {

struct HostOptions {
    bool help = false;     // --help
    bool version = false;  // --version
    int firstProgramArgument = 1;  // argv index where the program's arguments begin
};

// Reads the leading long options. The first argument that is none of them
// (an unknown long option included, which the program then refuses as a bad
// option) begins the program's arguments.
HostOptions parseHostOptions(int argc, char** argv);

extern const char* const HOST_USAGE;

}  // namespace linuxhost
