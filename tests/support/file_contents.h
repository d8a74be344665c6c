// A file's whole contents, as the tests read what a run left; empty when
// the file cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<std::uint8_t> readBytes(const std::string& path);
std::string readText(const std::string& path);
