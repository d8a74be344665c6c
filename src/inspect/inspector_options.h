// The inspector's command line.
#pragma once

#include <string>
#include <vector>

struct InspectorOptions {
    bool json = false;
    bool help = false;
    bool version = false;
    std::string fixChecksumPath;  // empty: no copy is written
    std::vector<std::string> files;
};

// Fills `options` from the arguments. Returns an empty text when the command
// line is sound, else what is wrong with it.
std::string parseInspectorOptions(int argc, char** argv, InspectorOptions& options);

// The help text.
const char* inspectorUsage();
