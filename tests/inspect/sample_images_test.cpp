// The inspector on the project's own sample images: its verdict is the
// program's, and some sample that the program accepts is made for a supported chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "inspect/image_report.h"
#include "support/capture.h"

namespace {

std::vector<std::string> sampleImages() {
    std::vector<std::string> paths;
    std::error_code error;
    // With the error code passed in, a missing samples/ directory gives an empty walk instead of
    // an exception, and the caller then skips.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ROMSMITH_SOURCE_DIR) + "/samples", error)) {
        std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".rom" || ext == ".bin")) paths.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting keeps the order of the samples the same from run to
    // run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(SampleImages, VerdictIsTheProgramsOwn) {
    std::vector<std::string> samples = sampleImages();
    if (samples.empty()) GTEST_SKIP() << "no sample images in samples/";
    int acceptedForSupportedChip = 0;
    for (const std::string& path : samples) {
        SCOPED_TRACE(path);
        ImageReport report;
        int programSays = 0;
        captureOutput([&] {
            report = inspectImageFile(messagesOr(nullptr), path);
            std::vector<std::uint8_t> buffer(IMAGE_MAX_LENGTH, 0);
            programSays = loadImageFile(messagesOr(nullptr), path.c_str(), buffer.data()) > 0 && validateImage(messagesOr(nullptr), buffer.data(), path.c_str());
        });
        EXPECT_EQ(report.passes, programSays == 1);
        if (report.passes && report.chipName != nullptr) ++acceptedForSupportedChip;
    }
    EXPECT_GT(acceptedForSupportedChip, 0) << "no sample for a supported chip passes the program's checks";
}

}  // namespace
