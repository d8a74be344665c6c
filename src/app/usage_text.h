// The program's options as its usage text lists them, one line each, for
// the program's own usage and for the help of the hosts that run it.
#pragma once

#include <string>

// "  Romsmith [options] <filename>" and the options the program lists.
std::string programUsageText();

// The options for a host's --help: every line of the usage and those only
// the help shows, with the notes it adds.
std::string programOptionsHelp();
