#include "inspector_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "image_builder.h"
#include "inspect/inspector_run.h"
#include "support/capture.h"

Outcome inspect(std::vector<std::string> args) {
    args.insert(args.begin(), "romsmith-image");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome run{};
    CapturedOutput output = captureOutput([&] { run.status = runInspector(static_cast<int>(args.size()), argv.data()); });
    run.out = output.out;
    run.err = output.err;
    return run;
}

bool python3Available() { return std::system("python3 -c '' >/dev/null 2>&1") == 0; }

std::string pythonOnJson(const std::string& json, const std::string& snippet) {
    std::string jsonPath = writeTempFile(json);
    std::string outPath = writeTempFile("");
    std::string script = writeTempFile(
        "import json, sys\n"
        "try:\n"
        "    d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "except ValueError:\n"
        "    print('INVALID'); sys.exit(0)\n" +
        snippet + "\n");
    std::string command = "python3 " + script + " " + jsonPath + " > " + outPath;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return asText(readBytes(outPath));
}
