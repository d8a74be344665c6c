/*
 * Turns a list of strings into the null-terminated argv that runInspector takes, program name
 * first, and returns its status together with what it printed.
 */
#include "inspector_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "image_builder.h"
#include "inspect/inspector_run.h"
#include "support/capture.h"

Outcome inspect(std::vector<std::string> args) {
    args.insert(args.begin(), "romsmith-image");
    std::vector<char*> argv;
    // The pointers lead into args, which must not change until the run ends.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome run{};
    CapturedOutput output = captureOutput([&] { run.status = runInspector(messagesOr(nullptr), static_cast<int>(args.size()), argv.data()); });
    run.out = output.out;
    run.err = output.err;
    return run;
}

