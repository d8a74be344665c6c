// Texts of the program that several test suites compare output with.
#pragma once

#include <initializer_list>
#include <string>

extern const std::string kBannerText;
extern const std::string kUsageText;

// "[a][b]..." for a trace line naming an argument list.
std::string argumentLabel(std::initializer_list<std::string> arguments);
