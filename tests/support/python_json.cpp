/*
 * Checks JSON by handing it to a Python script through temporary files. The snippet finds the
 * parsed document in d, and what it prints is returned.
 */
#include "support/python_json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/capture.h"

bool python3Available() { return std::system("python3 -c '' >/dev/null 2>&1") == 0; }

std::string pythonOnJson(const std::string& json, const std::string& snippet) {
    const std::string jsonPath = writeTempFile(json);
    const std::string outPath = writeTempFile("");
    const std::string script = writeTempFile(
        "import json, sys\n"
        "try:\n"
        "    d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "except ValueError:\n"
        "    print('INVALID'); sys.exit(0)\n" +
        snippet + "\n");
    const std::string command = "python3 " + script + " " + jsonPath + " > " + outPath;
    // Malformed JSON also exits with 0 and shows as INVALID in the text; a snippet that raises
    // fails here.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(outPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
