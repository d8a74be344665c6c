// Runs romsmith-image in the test process, and reads its JSON with python3,
// an outside parser.
#pragma once

#include <string>
#include <vector>

#include "support/python_json.h"

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// runInspector with these arguments after the program name, its standard
// output and standard error captured.
Outcome inspect(std::vector<std::string> args);

