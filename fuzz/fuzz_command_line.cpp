// Fuzzes the command line: the input is the argument list, arguments separated
// by NUL bytes. parseCommandLine ends the process for help, a bad option and a
// misplaced file name; a screen that follows the same grammar finds the
// argument that would end it, and only the arguments before that one are
// parsed. Should the screen and the parser ever disagree, the parser ends the
// run through END_IS_A_FINDING, which reports it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_options.h"
#include "fuzz_output.h"

namespace {

constexpr std::size_t MAX_ARGUMENTS = 16;

const ProgramEnd END_IS_A_FINDING = {nullptr, [](void*, int) { fuzzFinding("the parser ended the run the screen let through"); }};

// Index of the argument at which parsing ends the process, or argc when it
// returns: a file name that is not last, -h, -?, or an unknown letter.
int endingArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // A '/' argument is a file name when it holds a second '/' or names
        // something that exists.
        const bool slashPath = argument[0] == '/' &&
                               (std::strchr(argument + 1, '/') != nullptr || ::access(argument, F_OK) == 0);
        if ((argument[0] != '-' && argument[0] != '/') || slashPath) {
            if (i != argc - 1) return i;
            continue;
        }
        char letter = argument[1];
        if ((letter == 'd' || letter == 'm') && argument[2] == '\0' && i + 1 < argc) {
            ++i;  // the value, whatever it looks like
            continue;
        }
        if (letter == '\0' || std::strchr("&abdmrsv", letter) == nullptr) return i;
    }
    return argc;
}

void checkOptions(const RunOptions& o, int argc, char** argv) {
    if (o.deviceNumber < 0 || o.deviceNumber > 7) fuzzFinding("device number outside 0 to 7");
    if (o.maxMemoryClock > 255) fuzzFinding("memory clock above 255");
    for (std::int32_t flag : {o.rawLoad, o.updateAll, o.forceLoad}) {
        if (flag != 0 && flag != 1) fuzzFinding("a switch that is neither 0 nor 1");
    }
    if (o.cardVendorId != 0 || o.cardDeviceId != 0) fuzzFinding("card IDs set by the command line");
    if (o.imagePath != nullptr && (argc < 2 || o.imagePath != argv[argc - 1])) {
        fuzzFinding("image path is not the last argument itself");
    }
}

// Standard error holds nothing but the host's lines for -b and -s values
// wider than the 16-bit ID, each whole (the value as typed may hold a newline).
bool onlyWidthRefusals(const std::string& err) {
    const std::string tail = " does not fit the 16-bit ID: give 0 to 0xFFFF\n";
    std::size_t at = 0;
    while (at < err.size()) {
        if (err.compare(at, 13, "romsmith: -b ") != 0 && err.compare(at, 13, "romsmith: -s ") != 0) return false;
        const std::size_t end = err.find(tail, at + 13);
        if (end == std::string::npos) return false;
        at = end + tail.size();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"romsmith"};
    std::string current;
    for (std::size_t i = 0; i < size && arguments.size() < MAX_ARGUMENTS; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() && arguments.size() < MAX_ARGUMENTS) arguments.push_back(current);

    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = endingArgument(static_cast<int>(arguments.size()), argv.data());

    RunOptions options;
    RunOutcome outcome = RunOutcome::Failed;
    StreamText text = captureStreams(
        [&] { parseCommandLine(messagesOr(nullptr), argc, argv.data(), &options, &outcome, END_IS_A_FINDING); });
    if (!onlyWidthRefusals(text.err)) fuzzFinding("the parser wrote to standard error without ending");
    // Standard error is checked whole above; its lines echo a value as typed,
    // newlines and all, which a check line by line would take apart.
    requireProgramMessages({text.out, ""});
    checkOptions(options, argc, argv.data());
    return 0;
}
