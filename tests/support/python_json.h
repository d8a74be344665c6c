// Reads a program's JSON with python3, a parser that is not the programs'
// own writer.
#pragma once

#include <string>

bool python3Available();

// Runs a python3 snippet with the parsed JSON text in `d`; returns what it
// printed, or "INVALID\n" when the text does not parse.
std::string pythonOnJson(const std::string& json, const std::string& snippet);
