// The help of romsmith on Linux: its host options (read by src/hostopts),
// which come before the program's own arguments ("--" ends them), and the
// program's options.
#pragma once

namespace linuxhost {

extern const char* const HOST_USAGE;

}  // namespace linuxhost
