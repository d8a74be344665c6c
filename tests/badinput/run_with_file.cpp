/*
 * Runs the whole program in this process on one named file, with a card update that only notes the
 * image length and reports Written. The Run object is kept after the call, so that a test can look
 * into its buffers until the next runWithFile replaces it. The fixture changes the working
 * directory of the process, which lets tests name files by relative paths.
 */
#include "run_with_file.h"

#include <unistd.h>

#include <climits>
#include <memory>

#include "app/card_update.h"
#include "app/program_run.h"
#include "support/capture.h"
#include "support/program_argv.h"

namespace {

std::vector<std::int32_t> handedLengths;
std::unique_ptr<Run> lastRun = std::make_unique<Run>();

}  // namespace

const Run& lastFileRun() { return *lastRun; }

// The card update stands in here: these tests are about the file, and a run
// that gets this far has accepted it.
// One card, or one chosen: no search of the PCI BIOS.
int cardChosen(Run&) { return 1; }

RunOutcome updateCard(Run&, std::int32_t imageLength) {
    handedLengths.push_back(imageLength);
    return RunOutcome::Written;
}

void InTempDirectory::SetUp() {
    char here[PATH_MAX];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    previous_ = here;
    ASSERT_EQ(::chdir(makeTempDir().c_str()), 0);
}

void InTempDirectory::TearDown() {
    ASSERT_EQ(::chdir(previous_.c_str()), 0);
}

FileRun runWithFile(const std::string& path, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.push_back(path);
    Argv argv(arguments);

    lastRun = std::make_unique<Run>();
    handedLengths.clear();
    FileRun run;
    CapturedOutput output = captureOutput([&] { run.status = runProgram(*lastRun, argv.argc(), argv.argv()); });
    run.out = output.out;
    run.err = output.err;
    run.cardLengths = handedLengths;
    return run;
}

std::string corruptImage(std::size_t length) {
    std::string bytes = validImage(length);
    // Flips one bit in the middle, byte 768 of 1536; length must be at least 1.
    bytes[length / 2] = static_cast<char>(bytes[length / 2] ^ 0x10);
    return bytes;
}

std::string errorStreamFor(const std::string& path, const std::string& message) {
    std::string expanded = message;
    // The search goes on behind the inserted path, so a file name that itself contains %s is not
    // expanded again.
    for (auto at = expanded.find("%s"); at != std::string::npos; at = expanded.find("%s", at + path.size())) {
        expanded.replace(at, 2, path);
    }
    return "Reading file '" + path + "'\n" + expanded + "FINISHED\n";
}
