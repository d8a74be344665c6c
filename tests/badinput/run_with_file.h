// One run of the program on a named file, with what it printed and whether it
// reached the card update.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/run.h"
#include "support/valid_image.h"

struct FileRun {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::int32_t> cardLengths;  // image lengths the card update was handed
};

// Runs the program with `options` and then `path` as its arguments. The path
// must be relative: an argument that begins with '/' is an option.
FileRun runWithFile(const std::string& path, const std::vector<std::string>& options = {});

// The program's run of the last runWithFile, with its buffers.
const Run& lastFileRun();

// Runs each test in a fresh temporary directory, so that files are named by
// relative paths.
class InTempDirectory : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    std::string previous_;
};

// The same image with one byte changed, so that its checksum fails.
std::string corruptImage(std::size_t length);

// The error stream of a run that read `path` and met `message` (with every
// "%s" replaced by the path), at the default verbosity.
std::string errorStreamFor(const std::string& path, const std::string& message);
