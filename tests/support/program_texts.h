// Texts of the program that several test suites compare output with.
#pragma once

#include <initializer_list>
#include <string>

extern const std::string kBannerText;
extern const std::string kUsageText;
// The usage as romsmith and romsmith-sim show it: the program's, then the
// host's line that points at --help.
extern const std::string kHostUsageText;

// "[a][b]..." for a trace line naming an argument list.
std::string argumentLabel(std::initializer_list<std::string> arguments);

// The last line of a run that stored into the EPROM: the card holds the
// image; or the first words of the line when it does not.
extern const std::string kLastWordWritten;
extern const std::string kLastWordFailed;
