// Runs romsmith-image in the test process, and reads its JSON with python3,
// an outside parser.
#pragma once

#include <string>
#include <vector>

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// runInspector with these arguments after the program name, its standard
// output and standard error captured.
Outcome inspect(std::vector<std::string> args);

bool python3Available();

// Runs a python3 snippet with the parsed JSON text in `d`; returns what it
// printed, or "INVALID\n" when the text does not parse.
std::string pythonOnJson(const std::string& json, const std::string& snippet);
